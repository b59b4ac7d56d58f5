/*
 * Runs timed effect models on the server and draws their copies on the client. Registry keys fill
 * an object's data words, flags and duration; the server's tick then reads the current time scale,
 * shifts the animation clock by it and ends the object once its duration has passed. The time
 * scale reaches the client as a block appended to the normal object update, signalled by the upper
 * 16 bits of the dirty mask. On the client, refresh shifts the clock by the same rule, and
 * rendering asks the object's own class for a matrix and animation states through messages, so a
 * subclass can replace either answer.
 */
#include "WObj_ExtModel.h"
#include "WObj_WeaponsUtil.h"

#include "Client/WClientClass.h"
#include "Server/WServer.h"
#include "WMapData.h"

#include "MFile.h"
#include "MMisc.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MRegistry.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRMediumDesc.h"
#include "XRModel.h"
#include "XRSurfaceContext.h"

#include <cmath>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Ext_Model, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Ext_ModelEmitter, CWObject_Ext_Model);

namespace
{
// Keys are given in seconds and stored in ticks. Other steps write the same rate as 20 or 0.05, so
// all of them have to change together.
const fp32 TICKS_PER_SECOND = 20.0f;

// min + r/255 x (max - min) with r a random byte, from "min-max" or "value".
fp64 RandomInRange(const CStr& _Value)
{
	// Works on a copy because GetStrSep takes the first part off the string. For "2-4" a byte of 0
	// gives 2 and 255 gives 4; a plain "3" leaves no text behind, so both ends are 3 and the draw
	// has no effect.
	CStr Text = _Value;
	const fp64 Min = Text.GetStrSep("-").Val_fp8();
	const fp64 Max = Text.Len() ? Text.Val_fp8() : Min;
	const int r = MRTC_Rand() & 0xFF;
	return Min + fp64(r) / 255.0 * (Max - Min);
}

// The position in the list is the bit that RENDERFLAGS tests: NoRot gives 1, ZRot gives 2. The
// null ends the list.
const char* g_lpRenderFlagNames[] = {"NoRot", "ZRot", nullptr};
} // namespace

// ---------------------------------------------------------------------------------
// Client data
// ---------------------------------------------------------------------------------
void CWObject_Ext_Model::CClientData::SetTimeScale(fp32 _Scale)
{
	// An unchanged scale leaves the mask alone, so the per-tick call from OnRefresh costs no
	// update data while time runs evenly.
	if (m_TimeScale != _Scale)
	{
		m_TimeScale = _Scale;
		m_AutoVar_DirtyMask |= DIRTY_TIMESCALE;
	}
}

// What _pArg points to depends on the operation: a cursor for pack and unpack, another CClientData
// for copy, an int32 mask for the full mask. Pack and unpack must handle the same bits in the same
// order, since the bytes carry no field names.
void CWObject_Ext_Model::CClientData::AutoVar_Serialize(int _Op, int32 _Mask, void* _pArg, CMapData* _pMapData)
{
	switch (_Op)
	{
	case AUTOVAR_OP_PACK:
		if (_Mask & DIRTY_TIMESCALE)
			TAutoVarCodec<fp32>::Pack(m_TimeScale, *static_cast<CAutoVarCursor*>(_pArg), _pMapData);
		break;
	case AUTOVAR_OP_UNPACK:
		if (_Mask & DIRTY_TIMESCALE)
			TAutoVarCodec<fp32>::Unpack(m_TimeScale, *static_cast<CAutoVarCursor*>(_pArg), _pMapData);
		break;
	case AUTOVAR_OP_COPY:
		if (const CClientData* pOther = static_cast<const CClientData*>(_pArg))
			m_TimeScale = pOther->m_TimeScale;
		break;
	case AUTOVAR_OP_FULLMASK: *static_cast<int32*>(_pArg) |= DIRTY_TIMESCALE; break;
	default: break;
	}
}

// Client data lives in slot 0 of the object's client objects and is created on first use, on the
// server and on a client alike. The returned pointer does not own it; it is good only while the
// slot keeps the object.
CWObject_Ext_Model::CClientData* CWObject_Ext_Model::GetClientData(CWObject_CoreData* _pObj)
{
	if (!_pObj)
		ThrowError_static("CWObject_Ext_Model::GetClientData", "Unable to create client objects.");
	CClientData* pCD = dynamic_cast<CClientData*>(_pObj->m_lspClientObj[0].Get());
	if (!pCD)
	{
		// A slot holding something else belongs to another class: never overwritten.
		if (_pObj->m_lspClientObj[0].Get())
			ThrowError_static("CWObject_Ext_Model::GetClientData", "Unable to create client objects.");
		// The smart pointer holds the new object until the slot has taken it over.
		TPtr<CClientData> spCD = new CClientData;
		_pObj->m_lspClientObj[0] = spCD.Get();
		pCD = spCD.Get();
	}
	return pCD;
}

// ---------------------------------------------------------------------------------
// Server side
// ---------------------------------------------------------------------------------
CWObject_Ext_Model::CWObject_Ext_Model()
	: m_iSoundSpawn(0), m_iSoundLoop0(0), m_iSoundLoop1(0), m_Duration(-1), m_bDestroyPending(0), m_DestroyDelay(0),
	  m_MovingSpawnDuration(-1.0f)
{
}

// Two models share a data word, even indices in the low half and odd ones in the high half: index
// 3 is the high half of word 1. An index out of range reads as 0, which ClientModel treats as no
// model.
int CWObject_Ext_Model::GetExtraModel(const CWObject_CoreData* _pObj, int _i)
{
	if (_i < 0 || _i >= EXTMODEL_MAXEXTRAMODELS)
		return 0;
	const uint32 Word = uint32(_pObj->m_Data[_i >> 1]);
	return int((_i & 1) ? (Word >> 16) : (Word & 0xFFFF));
}

// Extra models 0 to 7 occupy the same words as the four colours, and 8 and 9 the word of
// ANIMATTR0, so setting one overwrites the other. The 16-bit cast keeps a large or negative index
// from spilling into the neighbour's half.
void CWObject_Ext_Model::SetExtraModel(CWObject_CoreData* _pObj, int _i, int _iModel)
{
	if (_i < 0 || _i >= EXTMODEL_MAXEXTRAMODELS)
		return;
	uint32 Word = uint32(_pObj->m_Data[_i >> 1]);
	if (_i & 1)
		Word = (Word & 0x0000FFFFu) | (uint32(uint16(_iModel)) << 16);
	else
		Word = (Word & 0xFFFF0000u) | uint32(uint16(_iModel));
	_pObj->m_Data[_i >> 1] = int32(Word);
	_pObj->m_DirtyMask |= CWO_DIRTYMASK_DATA;
}

// Animation id 2 carries the duration to the client, where BuildAnimState turns it back into
// seconds. That copy has 16 bits, so it can hold up to 32767 ticks, about 27 minutes.
void CWObject_Ext_Model::SetDuration(int32 _Ticks)
{
	m_Duration = _Ticks;
	m_iAnim2 = int16(_Ticks);
	m_DirtyMask |= CWO_DIRTYMASK_ANIM;
}

void CWObject_Ext_Model::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	CMapData* pMapData = GetMapData();

	// "1-2" gives a duration between 20 and 40 ticks; a byte of 100 makes 1.39 s, which is 27.8
	// and is cut to 27.
	if (Name == "DURATION")
		SetDuration(WObj_TruncToInt(RandomInRange(Value) * TICKS_PER_SECOND));
	else if (Name == "DESTROYDELAY")
		m_DestroyDelay = WObj_TruncToInt(Value.Val_fp8() * TICKS_PER_SECOND);
	else if (Name == "DURATION_MOVINGSPAWN")
		m_MovingSpawnDuration = fp32(Value.Val_fp8());
	else if (Name.Len() == 7 && Name.Left(6) == "COLORS" && Weapons_Char(Name, 6) >= '0' && Weapons_Char(Name, 6) <= '3')
	{
		// Stored inverted and inverted back in BuildAnimState, so a data word left at 0 reads as a
		// colour with all bits set.
		m_Data[Weapons_Char(Name, 6) - '0'] = ~Value.Val_int();
		m_DirtyMask |= CWO_DIRTYMASK_DATA;
	}
	else if (Name == "NUMEXTRAMODELS")
	{
		// Stored as given; the loops that use this count limit it to 0 to 10 themselves.
		m_Data[6] = Value.Val_int();
		m_DirtyMask |= CWO_DIRTYMASK_DATA;
	}
	else if (Name.Len() == 11 && Name.Left(10) == "EXTRAMODEL" && Weapons_Char(Name, 10) >= '0' && Weapons_Char(Name, 10) <= '9')
		SetExtraModel(this, Weapons_Char(Name, 10) - '0', pMapData ? pMapData->GetResourceIndex_Model(Value.Str()) : 0);
	else if (Name == "ANIMATTR0" || Name == "ANIMATTR1")
	{
		// The word holds the float's bits, not a converted integer; BuildAnimState copies them
		// back the same way. Character 8 of the name is the digit that picks word 4 or 5.
		const fp32 v = fp32(Value.Val_fp8());
		memcpy(&m_Data[4 + (Weapons_Char(Name, 8) - '0')], &v, 4);
		m_DirtyMask |= CWO_DIRTYMASK_DATA;
	}
	else if (Name == "RENDERFLAGS")
	{
		const int Flags = Value.TranslateFlags(g_lpRenderFlagNames);
		// Both bits are cleared first, so the key replaces earlier render flags instead of adding
		// to them.
		m_ClientFlags &= ~uint32(EXTMODEL_CLIENTFLAGS_NOROT | EXTMODEL_CLIENTFLAGS_ZROT);
		if (Flags & 1)
			m_ClientFlags |= EXTMODEL_CLIENTFLAGS_NOROT;
		if (Flags & 2)
			m_ClientFlags |= EXTMODEL_CLIENTFLAGS_ZROT;
		m_DirtyMask |= 0x1;
	}
	else if (Name == "RANDMODEL" || Name == "RANDMODEL0" || Name == "RANDMODEL1" || Name == "RANDMODEL2")
	{
		// Only the ten-character names carry a slot digit; plain RANDMODEL fills slot 0.
		const int iSlot = (Name.Len() == 10) ? Weapons_Char(Name, 9) - '0' : 0;
		CStr Text = Value;
		const int Count = Text.GetStrSep(",").Val_int();
		Text.Trim();
		// The value is a count and a name stem. With "4,spark" a draw of 0.6 gives int(2.4) + 1 =
		// 3 and picks "spark3". OnIncludeTemplate has to build its names by the same pattern.
		const int n = int(fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX) * fp32(Count)) + 1;
		const CStr ModelName = Text + CStr("%d", n);
		Model_Set(iSlot, pMapData ? pMapData->GetResourceIndex_Model(ModelName.Str()) : 0, false);
	}
	else if (Name == "RANDANIM0")
	{
		m_iAnim0 = int16(MRTC_Rand());
		m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	}
	else if (Name == "WAITSPAWN")
	{
		// Hides the model in OnClientRender until OBJMSG_SPAWN clears the flag. A value of 0 does
		// not clear a flag that is already set.
		if (Value.Val_int())
		{
			m_ClientFlags |= EXTMODEL_CLIENTFLAGS_WAITSPAWN;
			m_DirtyMask |= 0x1;
		}
	}
	else if (Name == "RANDPERMODEL")
	{
		// The random id chosen here is the replicated base; BuildAnimState adds a fresh random
		// number to it for each state it builds.
		m_ClientFlags |= EXTMODEL_CLIENTFLAGS_RANDPERMODEL;
		m_iAnim0 = int16(MRTC_Rand());
		m_DirtyMask |= 0x1 | CWO_DIRTYMASK_ANIM;
	}
	else if (Name == "HINTGLOW")
	{
		if (Value.Val_int())
			m_ClientFlags |= EXTMODEL_CLIENTFLAGS_HINTGLOW;
		else
			m_ClientFlags &= ~uint32(EXTMODEL_CLIENTFLAGS_HINTGLOW);
		m_DirtyMask |= 0x1;
	}
	else if (Name == "SOUND_SPAWN")
		m_iSoundSpawn = pMapData ? pMapData->GetResourceIndex_Sound(Value.Str()) : 0;
	else if (Name == "SOUND_LOOP0")
		m_iSoundLoop0 = pMapData ? pMapData->GetResourceIndex_Sound(Value.Str()) : 0;
	else if (Name == "SOUND_LOOP1")
		m_iSoundLoop1 = pMapData ? pMapData->GetResourceIndex_Sound(Value.Str()) : 0;
	else
		CWObject_Model::OnEvalKey(_pKey);
}

// Near normal speed the world's scale is used without asking anyone. Below 0.99 an existing owner
// decides, so an effect can keep its owner's pace in slowed time: an answer of 65535 means 1.0,
// and 0 stops the animation. Without such an owner the world's scale stands.
fp32 CWObject_Ext_Model::GetCurrentTimeScale()
{
	if (!m_pWServer)
		return 1.0f;
	fp32 Scale = m_pWServer->GetTimeScale();
	if (Scale < 0.99f && m_iOwner > 0 && m_pWServer->Object_Get(m_iOwner))
		Scale = fp32(m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_GETTIMESCALE), m_iOwner)) / 65535.0f;
	return Scale;
}

void CWObject_Ext_Model::OnInitInstance_Args(const mint*, int)
{
	if (m_iSoundSpawn && m_pWServer)
		m_pWServer->Sound_At(m_LinkedPos.GetRow(3), m_iSoundSpawn, 0, 0, 1.0f, -1, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	SetSound(0, m_iSoundLoop0);
	SetSound(1, m_iSoundLoop1);
	// New client data starts at a scale of 0, so setting 1 counts as a change and marks the scale
	// for sending.
	GetClientData(this)->SetTimeScale(1.0f);
}

// With a scale of 0.25 the creation tick moves forward 0.75 per tick, leaving the animation only
// 0.25 of progress. OnClientRefresh repeats this sum on the copy, and the two must stay alike or
// client and server animation drift apart.
void CWObject_Ext_Model::AdvanceByTimeScale(fp32 _Scale)
{
	if (_Scale != 1.0f)
		m_CreationGameTick += 1.0f - _Scale;
}

// Bit 0x2 of the client data becomes 0x20000 here; OnCreateClientUpdate shifts it back down to
// choose what to pack.
void CWObject_Ext_Model::TakeClientDataDirty()
{
	m_DirtyMask |= uint32(GetClientData(this)->AutoVar_TakeDirtyMask()) << 16;
}

void CWObject_Ext_Model::OnRefresh()
{
	// A delay of 2 is counted down on two refreshes, and the object is destroyed on the third.
	if (m_bDestroyPending)
	{
		if (m_DestroyDelay < 1)
		{
			m_bDestroyPending = 0;
			Destroy();
		}
		else
			m_DestroyDelay--;
	}

	const fp32 Scale = GetCurrentTimeScale();
	CClientData* pCD = GetClientData(this);
	pCD->SetTimeScale(Scale);
	AdvanceByTimeScale(Scale);

	// A negative duration never times out. The comparison is strict, so a duration of 10 ends only
	// when the animation tick is past 10, and in slowed time that takes longer than 10 world
	// ticks.
	if (m_Duration >= 0 && GetAnimTick(m_pWServer) > fp32(m_Duration))
	{
		// The timeout may destroy the object at once: nothing of it is touched after.
		m_Duration = -1;
		// With the duration already at -1, an override that keeps the object alive is not called
		// again on the next tick.
		OnTimeout();
		return;
	}
	// Comes after SetTimeScale, so a scale that changed in this tick is marked on the object in
	// the same tick.
	TakeClientDataDirty();
}

void CWObject_Ext_Model::SetDurationFromModels()
{
	CMapData* pMapData = GetMapData();
	fp32 Longest = 0.0f;
	// Index 0, a negative index and a model that cannot be fetched add nothing to the longest
	// time.
	auto Consider = [&](int _iModel) {
		CXR_Model* pModel = (pMapData && _iModel > 0) ? pMapData->GetResource_Model(_iModel) : nullptr;
		// Parameter 12 is a time in seconds times 65535, so 131070 counts as 2 s.
		if (pModel)
			Longest = std::max(Longest, fp32(uint32(pModel->GetParam(12))) / 65535.0f);
	};
	for (int i = 0; i < NUMMODELS; i++)
		Consider(m_iModel[i]);
	const int nExtra = std::min(std::max(m_Data[6], 0), int(EXTMODEL_MAXEXTRAMODELS));
	for (int i = 0; i < nExtra; i++)
		Consider(GetExtraModel(this, i));
	// Steps of 0.05 s until the longest reaches 0 or less.
	// (counted exactly: a float countdown would add a step for durations such as 0.2 s).
	const int nSteps = (Longest > 0.0f) ? int(std::ceil(fp64(Longest) * 20.0 - 1e-6)) : 0;
	// At animation tick 30.6 with a longest model of 0.2 s this is 30 + 10 + 4 = 44. As a float,
	// 0.2 times 20 lies slightly above 4, and the small amount subtracted before rounding up keeps
	// it from becoming 5.
	SetDuration(WObj_TruncToInt(GetAnimTick(m_pWServer)) + 10 + nSteps);
}

// Collisions and touches go to virtual methods, so a subclass reacts by overriding those and their
// return value becomes the answer to the message.
mint CWObject_Ext_Model::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJSYSMSG_COLLISION: return OnHitObject(_Msg.m_Param0, static_cast<CCollisionInfo*>(_Msg.m_pData));
	case OBJMSG_EXTMODEL_TOUCHED: return OnTouched(_Msg.m_Param0);
	case OBJMSG_SPAWN:
		m_ClientFlags &= ~uint32(EXTMODEL_CLIENTFLAGS_WAITSPAWN);
		m_DirtyMask |= 0x1;
		return 1;
	case OBJMSG_EXTMODEL_HINTGLOW:
		if (_Msg.m_Param0)
			m_ClientFlags |= EXTMODEL_CLIENTFLAGS_HINTGLOW;
		else
			m_ClientFlags &= ~uint32(EXTMODEL_CLIENTFLAGS_HINTGLOW);
		m_DirtyMask |= 0x1;
		return 1;
	case OBJMSG_EXTMODEL_DURATIONFROMMODELS: SetDurationFromModels(); return 1;
	default: return CWObject_Model::OnMessage(_Msg);
	}
}

int CWObject_Ext_Model::OnHitObject(int, CCollisionInfo*) { return 0; }
int CWObject_Ext_Model::OnTouched(int) { return 0; }
int CWObject_Ext_Model::Launch(const void*) { return 0; }
void CWObject_Ext_Model::OnTimeout() { Destroy(); }

bool CWObject_Ext_Model::IsInLiquid(const CVec3Dfp32& _Pos)
{
	if (!m_pWServer)
		return false;
	CXR_MediumDesc Medium;
	m_pWServer->Phys_GetMedium(_Pos, &Medium);
	return (Medium.m_MediumFlags & 0x20) != 0;
}

void CWObject_Ext_Model::OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	// The base record comes first and the duration last; OnLoad reads in the same order.
	CWObject_Model::OnSave(_pFile, _pMapData, _Flags);
	_pFile->WriteLE(m_Duration);
}

void CWObject_Ext_Model::OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Model::OnLoad(_pFile, _pMapData, _Flags);
	// Checked before reading, so a record that is too short throws while m_Duration still has its
	// old value.
	if (_pFile->RemainingBytes() < 4)
		ThrowError("OnLoad", CStr("Invalid effect model record (%s): the duration is missing", m_Name).Str());
	int32 Duration;
	_pFile->ReadLE(Duration);
	m_Duration = Duration;
}

int CWObject_Ext_Model::OnCreateClientUpdate(int _iClient, const uint32* _pClientEntry, CWObject_CoreData* _pOld,
	uint8* _pData, int _Capacity, int _Flags)
{
	// The upper half of the entry's second word holds the bits that TakeClientDataDirty put there.
	// Without an entry the mask starts empty.
	int32 Mask = _pClientEntry ? int32((_pClientEntry[1] >> 16) & 0xFFFF) : 0;
	// A copy that does not exist yet gets every variable.
	if (_pOld && _pOld->m_iClass != m_iClass)
		GetClientData(this)->AutoVar_Serialize(AUTOVAR_OP_FULLMASK, 0, &Mask, GetMapData());
	// Flag 1 tells the base update that a client data block follows. A result of 0 or less is
	// handed back as it is, with no block appended.
	const int nBase =
		CWObject::OnCreateClientUpdate(_iClient, _pClientEntry, _pOld, _pData, _Capacity, _Flags | (Mask ? 1 : 0));
	if (nBase <= 0 || !Mask)
		return nBase;
	// Fetched by a cast rather than GetClientData, so missing data throws here instead of sending
	// a newly created default.
	CClientData* pCD = dynamic_cast<CClientData*>(m_lspClientObj[0].Get());
	if (!pCD)
		ThrowError("OnCreateClientUpdate", "Unable to pack client update.");
	CAutoVarCursor Cursor(_pData + nBase, _pData + _Capacity);
	pCD->AutoVar_Pack(Mask, Cursor, GetMapData());
	return int(Cursor.m_pPos - _pData);
}

// ---------------------------------------------------------------------------------
// Class-static handlers
// ---------------------------------------------------------------------------------
void CWObject_Ext_Model::OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CWObject_Model::OnIncludeTemplate(_pReg, _pMapData, _pWServer);
	if (!_pReg || !_pMapData)
		return;
	static const char* const s_lpSounds[] = {"SOUND_SPAWN", "SOUND_LOOP0", "SOUND_LOOP1", "SOUND_TIMEOUT"};
	for (const char* pKey : s_lpSounds)
		IncludeSoundFromKey(pKey, _pReg, _pMapData);
	for (int i = 0; i < EXTMODEL_MAXEXTRAMODELS; i++)
		IncludeModelFromKey(CStr("EXTRAMODEL%d", i).Str(), _pReg, _pMapData);
	// The random choice is made only when an object reads its keys, so each candidate is
	// registered beforehand: "3,fx" registers fx1, fx2 and fx3. A count of 0 or less registers
	// none.
	for (int i = 0; i < _pReg->GetNumChildren(); i++)
	{
		const CRegistry* pKey = _pReg->GetChild(i);
		if (!pKey || pKey->GetThisName().Left(9) != "RANDMODEL")
			continue;
		CStr Text = pKey->GetThisValue();
		// A count from outside data: limited so that a bad key cannot register forever.
		const int Count = std::min(Text.GetStrSep(",").Val_int(), 256);
		Text.Trim();
		for (int n = 1; n <= Count; n++)
			_pMapData->GetResourceIndex_Model((Text + CStr("%d", n)).Str());
	}
}

int CWObject_Ext_Model::OnClientUpdate(CWObject_Client* _pObj, CWorld_Client* _pWClient, const uint8* _pData, int _nBytes)
{
	return ClientUpdate(_pObj, _pWClient, _pData, _nBytes, &GetClientData);
}

int CWObject_Ext_Model::ClientUpdate(CWObject_Client* _pObj, CWorld_Client* _pWClient, const uint8* _pData, int _nBytes,
	CClientData* (*_pfnGetClientData)(CWObject_CoreData*))
{
	// The base update has to run first: it returns where the block starts and may drop the client
	// objects, so client data fetched earlier could be stale.
	const int nBase = CWObject_Model::OnClientUpdate(_pObj, _pWClient, _pData, _nBytes);
	if (!_pObj->m_iClass || nBase <= 0 || !(_pObj->m_DirtyMask & CWO_DIRTYMASK_CLIENTDATA))
		return nBase;
	CClientData* pCD = _pfnGetClientData(_pObj);
	// The cursor never writes: the unpack only reads the server's bytes up to their end.
	CAutoVarCursor Cursor(const_cast<uint8*>(_pData) + nBase, _pData + _nBytes);
	pCD->AutoVar_Unpack(Cursor, _pWClient ? _pWClient->GetMapData() : nullptr);
	// The block has been used up; clearing the flag keeps it from being taken as announcing
	// another one.
	_pObj->m_DirtyMask &= ~uint32(CWO_DIRTYMASK_CLIENTDATA);
	return int(Cursor.m_pPos - _pData);
}

fp32 CWObject_Ext_Model::GetFrameFraction(CWorld_Client* _pWClient) { return _pWClient->GetRenderTime() * 20.0f; }

// Only the part of the frame since the last tick is scaled, because the animation tick already
// contains the scale. With a scale of 0.5, half a tick elapsed and animation tick 10 the result is
// 10.25 x 0.05 = 0.5125 s.
fp32 CWObject_Ext_Model::GetRenderTime(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	const fp32 Scale = GetClientData(_pObj)->m_TimeScale;
	return (Scale * GetFrameFraction(_pWClient) + _pObj->GetAnimTick(_pWClient)) * 0.05f;
}

CXR_Model* CWObject_Ext_Model::ClientModel(CWorld_Client* _pWClient, int _iModel)
{
	CMapData* pMapData = _pWClient ? _pWClient->GetMapData() : nullptr;
	return (pMapData && _iModel > 0) ? pMapData->GetResource_Model(_iModel) : nullptr;
}

// Changes the three rotation rows only, so the position in row 3 stays. NoRot wins when both flags
// are set.
void CWObject_Ext_Model::ApplyRenderFlags(uint32 _ClientFlags, CMat4Dfp32& _Mat)
{
	if (_ClientFlags & EXTMODEL_CLIENTFLAGS_NOROT)
	{
		for (int r = 0; r < 3; r++)
			for (int c = 0; c < 3; c++)
				_Mat.k[r][c] = (r == c) ? 1.0f : 0.0f;
	}
	else if (_ClientFlags & EXTMODEL_CLIENTFLAGS_ZROT)
	{
		const CVec3Dfp32 Up(0.0f, 0.0f, 1.0f);
		CVec3Dfp32 Side = _Mat.GetRow(1);
		// Side cross up gives a level forward axis: a tilted side of (0, 0.6, 0.8) gives (0.6, 0,
		// 0), then (1, 0, 0) after normalizing, and the side becomes (0, 1, 0). A side pointing
		// straight up or down gives a zero vector, which cannot be normalized, hence the fixed x
		// axis.
		CVec3Dfp32 Fwd = Weapons_Cross(Side, Up);
		if (Fwd.LengthSqr() < 1e-12f)
			Fwd = CVec3Dfp32(1.0f, 0.0f, 0.0f);
		Fwd.Normalize();
		Side = Weapons_Cross(Up, Fwd);
		_Mat.SetRow(0, Fwd);
		_Mat.SetRow(1, Side);
		_Mat.SetRow(2, Up);
	}
}

bool CWObject_Ext_Model::GetRenderMatrix(CWObject_Client* _pObj, CWorld_Client* _pWClient, CMat4Dfp32& _Mat,
	fp32 _Fraction)
{
	// Sent through the class record rather than called directly, so a subclass's handler supplies
	// the matrix. The render flags are applied to whatever it returned.
	CWObject_Message Msg(OBJMSG_EXTMODEL_GETRENDERMATRIX);
	Msg.m_VecParam0 = CVec3Dfp32(_Fraction, 0.0f, 0.0f);
	Msg.m_pData = &_Mat;
	Msg.m_DataSize = int32(sizeof(_Mat));
	if (!_pObj->m_pRTC || !_pObj->m_pRTC->m_pfnOnClientMessage(_pObj, _pWClient, Msg))
		return false;
	ApplyRenderFlags(_pObj->m_ClientFlags, _Mat);
	return true;
}

bool CWObject_Ext_Model::GetAnimState(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_AnimStateRec& _State,
	int _iSlot, fp32 _Time)
{
	// The query lives on the stack, so a handler must fill the state before it returns and must
	// not keep the pointer.
	CExtModelAnimStateQuery Query = {&_State, _Time};
	CWObject_Message Msg(OBJMSG_EXTMODEL_GETANIMSTATE, _iSlot);
	Msg.m_pData = &Query;
	Msg.m_DataSize = int32(sizeof(Query));
	return _pObj->m_pRTC && _pObj->m_pRTC->m_pfnOnClientMessage(_pObj, _pWClient, Msg) != 0;
}

void CWObject_Ext_Model::BuildAnimState(CWObject_Client* _pObj, CWorld_Client*, CXR_AnimStateRec& _State, int _iSlot,
	fp32 _Time)
{
	_State = CXR_AnimStateRec();
	_State.m_AnimTime0 = _Time;
	// The duration in seconds: 40 ticks become 2.0.
	_State.m_AnimTime1 = fp32(_pObj->m_iAnim2) * 0.05f;
	_State.m_Anim0 = int16(_pObj->m_iAnim0 + ((_pObj->m_ClientFlags & EXTMODEL_CLIENTFLAGS_RANDPERMODEL) ? MRTC_Rand() : 0));
	_State.m_Anim1 = _pObj->m_iAnim1;
	for (int i = 0; i < 4; i++)
		_State.m_Data[i] = ~_pObj->m_Data[i];
	memcpy(&_State.m_AnimAttr0, &_pObj->m_Data[4], 4);
	memcpy(&_State.m_AnimAttr1, &_pObj->m_Data[5], 4);
	_State.m_iObject = _pObj->m_iObject;
	// Only the three model slots have an instance and client data; extra models arrive as slot 3
	// and up and keep the defaults. The client data pointer leads into the copy itself, so the
	// state must not outlive it.
	if (_iSlot >= 0 && _iSlot < NUMMODELS)
	{
		_State.m_spModelInstance = _pObj->m_lspModelInstances[_iSlot];
		_State.m_pspClientData = &_pObj->m_lspClientObj[_iSlot];
	}
	if (_pObj->m_ClientFlags & EXTMODEL_CLIENTFLAGS_HINTGLOW)
		_State.m_lpSurfaces[1] = GetHintGlowSurface(nullptr);
}

CXW_Surface* CWObject_Ext_Model::GetHintGlowSurface(CXR_Engine* _pEngine)
{
	if (CXR_SurfaceContext* pSC = _pEngine ? _pEngine->GetSC() : nullptr)
	{
		// An id of 0 means the name is unknown and ends in null.
		const int iSurface = pSC->GetSurfaceID("hintglow");
		return iSurface ? pSC->GetSurfaceVersionForEngine(iSurface, _pEngine) : nullptr;
	}
	TPtr<CXR_SurfaceContext> spSC = MRTC_GetRegisteredObject<CXR_SurfaceContext>("SYSTEM.SURFACECONTEXT");
	if (!spSC)
		return nullptr;
	const int iSurface = spSC->GetSurfaceID("hintglow");
	return iSurface ? spSC->GetSurface(iSurface) : nullptr;
}

void CWObject_Ext_Model::RenderModelsDefault(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine,
	const CMat4Dfp32& _Mat, fp32 _Time)
{
	if (!_pEngine)
		return;
	for (int i = 0; i < NUMMODELS; i++)
	{
		CXR_Model* pModel = ClientModel(_pWClient, _pObj->m_iModel[i]);
		CXR_AnimStateRec State;
		if (pModel && GetAnimState(_pObj, _pWClient, State, i, _Time))
			_pEngine->Render_AddModel(pModel, _Mat, &State, XR_MODEL_STANDARD);
	}
	// The count comes from a replicated data word and is limited before it drives the loop.
	const int nExtra = std::min(std::max(_pObj->m_Data[6], 0), int(EXTMODEL_MAXEXTRAMODELS));
	for (int i = 0; i < nExtra; i++)
	{
		CXR_Model* pModel = ClientModel(_pWClient, GetExtraModel(_pObj, i));
		CXR_AnimStateRec State;
		if (pModel && GetAnimState(_pObj, _pWClient, State, 3 + i, _Time))
			_pEngine->Render_AddModel(pModel, _Mat, &State, XR_MODEL_STANDARD);
	}
}

void CWObject_Ext_Model::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	// Tested before anything else, so a waiting object sends no matrix or state messages.
	if (_pObj->m_ClientFlags & EXTMODEL_CLIENTFLAGS_WAITSPAWN)
		return;
	const fp32 Time = GetRenderTime(_pObj, _pWClient);
	CMat4Dfp32 Mat;
	if (!GetRenderMatrix(_pObj, _pWClient, Mat, GetFrameFraction(_pWClient)))
		return;
	RenderModelsDefault(_pObj, _pWClient, _pEngine, Mat, Time);
}

void CWObject_Ext_Model::OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	CMat4Dfp32 Mat;
	// A fraction of 1 asks for the position at the end of the tick. When no handler answers, the
	// clock shift below is skipped as well.
	if (!GetRenderMatrix(_pObj, _pWClient, Mat, 1.0f))
		return;
	const fp32 Scale = GetClientData(_pObj)->m_TimeScale;
	if (Scale != 1.0f)
		_pObj->m_CreationGameTick += 1.0f - Scale;
	// Taken after the shift, so the model instances see the scaled tick, cut to a whole number.
	const int Tick = int(_pObj->GetAnimTick(_pWClient));
	for (int i = 0; i < NUMMODELS; i++)
		if (_pObj->m_lspModelInstances[i])
			_pObj->m_lspModelInstances[i]->OnRefresh(_pObj, _pWClient, Tick, &Mat, 1, ~_pObj->m_Data[3]);
}

mint CWObject_Ext_Model::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJMSG_EXTMODEL_GETRENDERMATRIX:
	{
		// The size is checked before the matrix is written into the sender's buffer.
		if (!_Msg.m_pData || _Msg.m_DataSize < int32(sizeof(CMat4Dfp32)))
			return 0;
		const fp32 Fraction = _Msg.m_VecParam0[0];
		CMat4Dfp32 Mat;
		// A full fraction takes the current position exactly; any other value blends from the last
		// position towards it.
		if (Fraction == 1.0f)
			Mat = _pObj->m_LinkedPos;
		else
			CWorld_ClientCore::Interpolate2(_pObj->m_LastPos, _pObj->m_LinkedPos, Mat, Fraction);
		memcpy(_Msg.m_pData, &Mat, sizeof(Mat));
		return 1;
	}
	case OBJMSG_EXTMODEL_GETANIMSTATE:
	{
		if (!_Msg.m_pData || _Msg.m_DataSize < int32(sizeof(CExtModelAnimStateQuery)))
			return 0;
		const CExtModelAnimStateQuery* pQuery = static_cast<const CExtModelAnimStateQuery*>(_Msg.m_pData);
		if (!pQuery->m_pAnimState)
			return 0;
		BuildAnimState(_pObj, _pWClient, *pQuery->m_pAnimState, _Msg.m_Param0, pQuery->m_Time);
		return 1;
	}
	default: return 0;
	}
}

// ---------------------------------------------------------------------------------
// CWObject_Ext_ModelEmitter
// ---------------------------------------------------------------------------------
CWObject_Ext_ModelEmitter::CWObject_Ext_ModelEmitter() : m_EmitProbability(0.0f), m_MinAnimTime(2.0f) {}

void CWObject_Ext_ModelEmitter::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "FREQUENCY")
	{
		const fp64 Seconds = _pKey->GetThisValue().Val_fp8();
		// A value of 2 s gives 1 / 40 = 0.025 per tick, one restart in 2 s on average once the
		// minimum time has passed. Zero or less gives a probability of 1.
		m_EmitProbability = (Seconds > 0.0) ? fp32(1.0 / (Seconds * 20.0)) : 1.0f;
	}
	else if (Name == "MINDURATION")
		m_MinAnimTime = fp32(_pKey->GetThisValue().Val_fp8() * 20.0);
	else
		CWObject_Ext_Model::OnEvalKey(_pKey);
}

void CWObject_Ext_ModelEmitter::OnRefresh()
{
	// The random number is drawn only past the minimum time, and a restart sets the tick to 0, so
	// that wait begins anew. The base class's OnRefresh is not called, so its duration, destroy
	// delay and time scale steps do not run for an emitter.
	if (GetAnimTick(m_pWServer) > m_MinAnimTime && fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX) < m_EmitProbability)
		SetAnimTick(m_pWServer, 0.0f);
}
