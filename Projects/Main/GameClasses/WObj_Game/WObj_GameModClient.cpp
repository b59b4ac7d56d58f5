// The game-mode object's client data: the animation-file table that every character
// shares (animation handles), the screen fade, the survival kill count, how they travel
// in client updates and client saves, and the client messages of the mode classes.
#include "WObj_GameMod.h"

#include "Client/WClientClass.h"
#include "Server/WServer.h"
#include "WMapData.h"

#include "Misc/MConsole_Write.h"
#include "XRAnim.h"

#include <cmath>

// ---------------------------------------------------------------------------------
// The animation-file table on the wire
// ---------------------------------------------------------------------------------
void CQuorvel_AnimFileTable::AutoVar_PackValue(CAutoVarCursor& _c, CMapData*) const
{
	// Clamping here keeps the count byte and the number of entries written in agreement: a count
	// of -1 goes out as an empty table, with no entries behind it.
	const int n = (m_Count < 0) ? 0 : ((m_Count > MAXFILES) ? MAXFILES : m_Count);
	*_c.Take(1, true) = uint8(n);
	for (int i = 0; i < n; i++)
	{
		// Each index goes low byte first, so 0x1234 is sent as 0x34, 0x12. AutoVar_UnpackValue
		// joins the bytes in the same order, so both must change together.
		uint8* p = _c.Take(2, true);
		p[0] = uint8(m_lFiles[i]);
		p[1] = uint8(m_lFiles[i] >> 8);
	}
}

void CQuorvel_AnimFileTable::AutoVar_UnpackValue(CAutoVarCursor& _c, CMapData*)
{
	const int n = *_c.Take(1, false);
	// The count byte can say up to 255; the table has 64 slots.
	if (n > MAXFILES)
		ThrowError_static("CAutoVarContainer::AutoVar_Unpack", "Corrupt client data.");
	const uint8* p = _c.Take(size_t(n) * 2, false);
	// A dry run checks the count and takes the bytes but leaves the table as it was.
	if (_c.m_bDry)
		return;
	m_Count = n;
	for (int i = 0; i < n; i++)
		m_lFiles[i] = uint16(p[2 * i] | (p[2 * i + 1] << 8));
}

// ---------------------------------------------------------------------------------
// Client data
// ---------------------------------------------------------------------------------
CWObject_Quorvel::CClientData* CWObject_Quorvel::GetClientData(CWObject_CoreData* _pObj)
{
	// The data sits in slot 0 of the object and is made on first use, so callers get a valid
	// pointer or an error, never null.
	if (!_pObj)
		ThrowError_static("CWObject_Quorvel::GetClientData", "Unable to create client objects.");
	TPtr<CReferenceCount>& spSlot = _pObj->m_lspClientObj[0];
	if (CClientData* pCD = dynamic_cast<CClientData*>(spSlot.Get()))
		return pCD;
	// Another object in the slot is never replaced: it belongs to someone else.
	if (spSlot)
		ThrowError_static("CWObject_Quorvel::GetClientData", "Unable to create client objects.");
	TPtr<CClientData> spCD = new CClientData;
	if (!spCD)
		ThrowError_static("CWObject_Quorvel::GetClientData", "Unable to create client objects.");
	// The slot's reference keeps the data alive once spCD goes out of scope; the returned pointer
	// owns nothing.
	spSlot = spCD.Get();
	return spCD;
}

int CWObject_Quorvel::ResetAnimTable()
{
	// Only the count is cleared. Old indices and names stay in their arrays but are not read,
	// because lookups stop at the count. Handles given out earlier no longer resolve, and may name
	// other files once the slots fill again, so they must be resolved anew.
	CClientData* pCD = GetClientData(this);
	pCD->m_AnimFiles.Edit().m_Count = 0;
	pCD->m_AnimFiles.MarkDirty();
	return 1;
}

int CWObject_Quorvel::ResolveAnimHandle(const char* _pText)
{
	return ResolveAnimHandle(GetClientData(this), m_AnimFileNames, GetMapData(), _pText);
}

int CWObject_Quorvel::ResolveAnimHandle(CClientData* _pCD, CStr* _lNames, CMapData* _pMapData, const char* _pText)
{
	// The text has the form "file:sequence". Without a colon the whole text is the file and the
	// sequence is 0; a null text counts as empty and ends in -1.
	const CStr Text(_pText ? _pText : "");
	const int iColon = Text.Find(":");
	const CStr File = (iColon < 0) ? Text : Text.Left(iColon);
	const int Seq = (iColon < 0) ? 0 : Text.DelLeft(iColon + 1).Val_int();

	// The sequence index is checked before anything is looked up.
	if (Seq >= 256)
		ThrowError_static("CWObject_Quorvel::ResolveAnimHandle", "Animation sequence indexes must be lower than 256");
	if (File.Len() == 0)
		return -1;
	// A negative index would make a handle that names another slot.
	if (Seq < 0)
		return -1;
	// ANIMLIST takes no table slot: "ANIMLIST:5" gives the plain number 5. Such handles stay below
	// 256, which GetAnimSequence answers with null.
	if (File.CompareNoCase("ANIMLIST") == 0)
		return Seq;

	// A file already in the table keeps its slot, whatever the letter case. The slot is stored
	// plus one above the low byte, so sequence 3 of the file in slot 0 gives 1 * 256 + 3 = 259.
	const int nFiles = _pCD->AnimFileCount();
	for (int i = 0; i < nFiles; i++)
		if (_lNames && _lNames[i].CompareNoCase(File) == 0)
			return (i + 1) * 256 + Seq;

	if (nFiles >= CQuorvel_AnimFileTable::MAXFILES)
		ThrowError_static("CWObject_Quorvel::ResolveAnimHandle", "Too many animation-files");
	// Without map data the index is 0, which is treated like a file that was not found, and the
	// table stays unchanged.
	const int iRc = _pMapData ? _pMapData->GetResourceIndex_Anim(File.Str()) : 0;
	if (iRc < 1)
		return -1;
	// The table holds 16-bit indices.
	if (iRc > 0xFFFF)
	{
		ConsoleWrite(CStr("\xA7""cf80WARNING: Animation resource %i of %s does not fit the 16-bit animation table.", iRc,
			File.Str()));
		return -1;
	}
	// The table and _lNames are filled at the same position, since a later search finds the slot
	// by name and GetAnimSequence reads the index by slot. Marking the table dirty is what flags
	// the new entry for the clients.
	CQuorvel_AnimFileTable& Table = _pCD->m_AnimFiles.Edit();
	Table.m_lFiles[nFiles] = uint16(iRc);
	Table.m_Count = nFiles + 1;
	_pCD->m_AnimFiles.MarkDirty();
	if (_lNames)
		_lNames[nFiles] = File.Left(MAXANIMFILENAME);
	return (nFiles + 1) * 256 + Seq;
}

TPtr<CXR_Anim_SequenceData> CWObject_Quorvel::GetAnimSequence(CClientData* _pCD, const CStr* _lNames,
	CMapData* _pMapData, int _Handle)
{
	if (!_pCD || _Handle < 256)
		return nullptr;
	// This undoes the packing of ResolveAnimHandle: 259 / 256 - 1 is slot 0, and the low byte
	// gives sequence 3. A slot at or past the count gives null, as on a client whose table has not
	// yet received the entry.
	const int iSlot = _Handle / 256 - 1;
	if (iSlot >= _pCD->AnimFileCount())
		return nullptr;
	const int iRc = _pCD->AnimFile(iSlot);
	// A client copy has no names: the slot number stands in.
	const CStr Name = _lNames ? _lNames[iSlot] : CStr("slot %d", iSlot);
	CXR_Anim_Base* pAnim = _pMapData ? _pMapData->GetResource_Anim(iRc) : nullptr;
	if (!pAnim)
	{
		ConsoleWrite(CStr("\xA7""cf80WARNING: Could not get animation resource %i (Name %s  Handle 0x%x)", iRc,
			Name.Str(), _Handle));
		return nullptr;
	}
	TPtr<CXR_Anim_SequenceData> spSeq = pAnim->GetSequence(_Handle & 0xFF);
	if (!spSeq)
	{
		ConsoleWrite(CStr("Anim resource %i did not container sequence (Name %s  Handle 0x%X)", iRc, Name.Str(),
			_Handle & 0xFF));
		return nullptr;
	}
	return spSeq;
}

// ---------------------------------------------------------------------------------
// Screen fade
// ---------------------------------------------------------------------------------
CPixel32 CWObject_Quorvel::GetFadeColor(const CClientData* _pCD, fp32 _Time)
{
	if (!_pCD)
		return CPixel32(0u);
	const CPixel32 Start(_pCD->m_FadeStartColor.Get());
	const CPixel32 End(_pCD->m_FadeEndColor.Get());
	// A start tick of 0 means that no fade is running, so the end colour stands.
	const int32 StartTick = _pCD->m_FadeStartTick;
	if (StartTick == 0)
		return End;
	// The stored tick is signed but read as unsigned, so a tick past the signed range still counts
	// as a large positive time.
	const fp64 Elapsed = fp64(_Time) - fp64(uint32(StartTick));
	const int Duration = _pCD->m_FadeDuration;
	if (Elapsed > fp64(Duration))
		return End;
	// Before the start tick, as during a delay, the old colour holds.
	if (Elapsed < 0.0)
		return Start;
	// This guards the division below: a fade of length 0 asked for exactly at its start tick gets
	// past both tests above.
	if (Duration <= 0)
		return End;
	// Elapsed lies between 0 and Duration here, so f stays within 0 to 255: 25 ticks into a fade
	// of 50 gives 127.
	const int f = int(Elapsed * 255.0 / fp64(Duration));
	return End.Lerp(Start, f);
}

void CWObject_Quorvel::StartFade(CClientData* _pCD, int _Tick, CPixel32 _Color, fp32 _Seconds, int _Delay)
{
	// The fade continues from what the screen shows now.
	_pCD->m_FadeStartColor = uint32(GetFadeColor(_pCD, fp32(_Tick)));
	// The start colour has to be worked out before this line, because GetFadeColor reads the end
	// colour, duration and start tick of the fade being replaced.
	_pCD->m_FadeEndColor = uint32(_Color);
	// The duration is a 16-bit tick count: a longer or invalid one is held at the limit.
	fp64 Ticks = std::floor(fp64(_Seconds) * 20.0 + 0.5);
	// Written as a negated test so that a NaN also becomes 0. Time runs at 20 ticks a second,
	// rounded to the nearest: 2.5 seconds gives 50 ticks, and the upper limit of 32767 is about 27
	// minutes.
	if (!(Ticks >= 0.0))
		Ticks = 0.0;
	if (Ticks > 32767.0)
		Ticks = 32767.0;
	_pCD->m_FadeDuration = int16(Ticks);
	// If the tick and delay add up to 0, the value reads as "no fade" and the end colour shows at
	// once.
	_pCD->m_FadeStartTick = int32(_Tick + _Delay);
}

int CWObject_Quorvel::SetScreenFade(CPixel32 _Color, fp32 _Seconds, int _Delay)
{
	const int Tick = m_pWServer ? m_pWServer->GetGameTick() : 0;
	StartFade(GetClientData(this), Tick, _Color, _Seconds, _Delay);
	// Every client gets the object in full.
	if (m_pWServer)
		m_pWServer->Object_SetDirty(m_iObject, int(0xFFFF | (uint32(CClientData::FULLMASK) << 16)));
	return 1;
}

int CWObject_Quorvel::SetScreenFadeClient(CWObject_CoreData* _pObj, int _Tick, CPixel32 _Color, fp32 _Seconds,
	int _Delay)
{
	StartFade(GetClientData(_pObj), _Tick, _Color, _Seconds, _Delay);
	return 1;
}

// ---------------------------------------------------------------------------------
// Client update, load and save
// ---------------------------------------------------------------------------------
int CWObject_Quorvel::OnCreateClientUpdate(int _iClient, const uint32* _pClientEntry, CWObject_CoreData* _pOld,
	uint8* _pData, int _Capacity, int _Flags)
{
	CClientData* pCD = nullptr;
	try
	{
		pCD = GetClientData(this);
	}
	catch (CCException&)
	{
		ThrowError_static("CWObject_Quorvel::OnCreateClientUpdate", "Unable to pack client update.");
	}
	// The upper 16 bits of this word are the client-data groups to send, the same half in which
	// SetScreenFade places FULLMASK.
	int32 Mask = _pClientEntry ? int32((_pClientEntry[1] >> 16) & 0xFFFF) : 0;
	// A copy that does not exist yet gets every group.
	if (_pOld && _pOld->m_iClass != m_iClass)
		Mask |= CClientData::FULLMASK;
	Mask &= CClientData::FULLMASK;
	// Flag 1 tells the base class that client data will follow its own bytes. If the base writes
	// nothing or fails, its result is passed on and no groups are appended.
	const int nBase =
		CWObject_Game::OnCreateClientUpdate(_iClient, _pClientEntry, _pOld, _pData, _Capacity, _Flags | (Mask ? 1 : 0));
	if (nBase <= 0 || !Mask)
		return nBase;
	// The groups start right behind the base part and may use only what is left of the capacity.
	// The returned size covers both parts.
	CAutoVarCursor Cursor(_pData + nBase, _pData + _Capacity);
	pCD->AutoVar_Pack(Mask, Cursor, GetMapData());
	return int(Cursor.m_pPos - _pData);
}

int CWObject_Quorvel::OnClientUpdate(CWObject_Client* _pObj, CWorld_Client* _pWClient, const uint8* _pData,
	int _nBytes)
{
	const int nBase = CWObject_Game::OnClientUpdate(_pObj, _pWClient, _pData, _nBytes);
	// The client data is read only if the base part left a live object and the dirty mask
	// announces it; otherwise the bytes used by the base are the whole result.
	if (!_pObj || !_pObj->m_iClass || nBase <= 0 || !(_pObj->m_DirtyMask & CWO_DIRTYMASK_CLIENTDATA))
		return nBase;
	CClientData* pCD = GetClientData(_pObj);
	// The cursor never writes: the unpack only reads the server's bytes up to their end.
	CAutoVarCursor Cursor(const_cast<uint8*>(_pData) + nBase, _pData + _nBytes);
	pCD->AutoVar_Unpack(Cursor, _pWClient ? _pWClient->GetMapData() : nullptr);
	// The bit is cleared only after the unpack, so a corrupt update that throws leaves it set.
	_pObj->m_DirtyMask &= ~uint32(CWO_DIRTYMASK_CLIENTDATA);
	return int(Cursor.m_pPos - _pData);
}

void CWObject_Quorvel::OnClientLoad(CWObject_Client* _pObj, CWorld_Client* _pWClient, CCFile* _pFile,
	CMapData* _pMapData, int _Flags)
{
	CWObject_Game::OnClientLoad(_pObj, _pWClient, _pFile, _pMapData, _Flags);
	// The base class reads first, matching the order in OnClientSave; changing one without the
	// other would misread the file. The world's map data is preferred, with the passed one used
	// when there is no world.
	GetClientData(_pObj)->AutoVar_Read(_pFile, _pWClient ? _pWClient->GetMapData() : _pMapData);
}

void CWObject_Quorvel::OnClientSave(CWObject_Client* _pObj, CWorld_Client* _pWClient, CCFile* _pFile,
	CMapData* _pMapData, int _Flags)
{
	CWObject_Game::OnClientSave(_pObj, _pWClient, _pFile, _pMapData, _Flags);
	GetClientData(_pObj)->AutoVar_Write(_pFile, _pWClient ? _pWClient->GetMapData() : _pMapData);
}

// ---------------------------------------------------------------------------------
// Client messages of the mode classes
// ---------------------------------------------------------------------------------
mint CWObject_Quorvel::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg)
{
	if (!_pObj)
		return 0;
	// Without a client world the tick is 0, so an undelayed fade takes its end colour at once.
	const int Tick = _pWClient ? _pWClient->GetGameTick() : 0;
	switch (_Msg.m_Msg)
	{
	case OBJMSG_QGAME_GETGAMESTATE:
		// The game state travels in the low byte of the object's first animation index.
		return mint(_pObj->m_iAnim0 & 0xFF);
	case OBJMSG_QGAME_RENDERSTATUSBAR:
		return RelayStatusBar(_pObj, _pWClient, _Msg);
	case OBJMSG_QGAME_GETANIMSEQUENCE:
	{
		TPtr<CXR_Anim_SequenceData> spSeq = GetAnimSequence(GetClientData(_pObj), nullptr,
			_pWClient ? _pWClient->GetMapData() : nullptr, int(_Msg.m_Param0));
		// The sequence stays alive in its animation set, which the map data holds.
		return mint(spSeq.Get());
	}
	case OBJMSG_QGAME_SCREENFADE:
		// The sign chooses the direction and the size is in milliseconds: -1500 fades to the zero
		// colour in 1.5 seconds, or 30 ticks. Negating as floating point keeps the lowest integer
		// from overflowing.
		if (_Msg.m_Param0 < 0)
			return SetScreenFadeClient(_pObj, Tick, CPixel32(0x00000000u), fp32(-fp64(_Msg.m_Param0) * 0.001), 0);
		return SetScreenFadeClient(_pObj, Tick, CPixel32(0xFF000000u), fp32(fp64(_Msg.m_Param0) * 0.001), 0);
	case OBJMSG_QGAME_SCREENFADEDELAYED:
		// Param0 is again in milliseconds, but Param1 is a delay in game ticks, added to the
		// current tick unscaled.
		if (_Msg.m_Param0 < 0)
			return SetScreenFadeClient(_pObj, Tick, CPixel32(0x00000000u), fp32(-fp64(_Msg.m_Param0) * 0.001),
				int(_Msg.m_Param1));
		return SetScreenFadeClient(_pObj, Tick, CPixel32(0xFFFFFFFFu), fp32(fp64(_Msg.m_Param0) * 0.001),
			int(_Msg.m_Param1));
	case OBJMSG_QGAME_GETFADECOLOR:
	{
		CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(_pWClient);
		// The fraction of the current frame lets the colour move between ticks; other kinds of
		// client world step once a tick.
		const fp32 Frac = pCore ? pCore->GetFrameFraction() : 0.0f;
		return mint(uint32(GetFadeColor(GetClientData(_pObj), fp32(Tick) + Frac)));
	}
	default:
		return CWObject_Game::OnClientMessage(_pObj, _pWClient, _Msg);
	}
}
