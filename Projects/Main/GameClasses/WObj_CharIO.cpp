// The character's replication: the per-client delta update the server writes, the
// client copy's reader of it, and the client save and load of a copy. The pieces of an
// update, in order: core delta, control words (high-precision objects only), client-
// data variables of the dirty groups, the time-scale record, the anim-graph
// difference. The reader takes a peer's bytes: it checks every piece before it
// changes the copy, so a bad update leaves the copy as it was.
#include "WObj_Char.h"

#include "Client/WClient.h"
#include "MFile.h"
#include "Misc/MConsole_Write.h"
#include "MRTC_CallGraph.h"
#include "WAGI_Packed.h"
#include "WObj_CharClientData.h"

#include <cstring>

namespace
{
const char* const UNPACK_ERROR = "Unable to unpack client update.";
const char* const READBUFFER_ERROR = "Read-buffer too small";

// The control words travel for objects that ask for high precision.
const uint32 CLIENTFLAGS_HIGHPRECISION = 0x20;

void PutI16(uint8* _p, int32 _v)
{
	_p[0] = uint8(uint32(_v) & 0xFF);
	_p[1] = uint8((uint32(_v) >> 8) & 0xFF);
}

int32 GetI16(const uint8* _p)
{
	return int32(int16(uint16(_p[0]) | (uint16(_p[1]) << 8)));
}

// Restores the copy's core state and its client objects (a core reset drops them)
// unless the update was taken whole.
class CCoreRestore
{
public:
	CWObject_Client* m_pObj;
	CWObject_CoreData m_Saved;
	TPtr<CReferenceCount> m_lspClientObj[CWObject_CoreData::NUMCLIENTOBJ];
	bool m_bCommit = false;
	explicit CCoreRestore(CWObject_Client* _pObj) : m_pObj(_pObj), m_Saved(*_pObj)
	{
		for (int i = 0; i < CWObject_CoreData::NUMCLIENTOBJ; i++)
			m_lspClientObj[i] = _pObj->m_lspClientObj[i];
	}
	~CCoreRestore()
	{
		if (m_bCommit)
			return;
		// The core's assignment leaves the client-object slots alone.
		static_cast<CWObject_CoreData&>(*m_pObj) = m_Saved;
		for (int i = 0; i < CWObject_CoreData::NUMCLIENTOBJ; i++)
			m_pObj->m_lspClientObj[i] = m_lspClientObj[i];
	}
};
} // namespace

// ---------------------------------------------------------------------------------
// Server: the update
// ---------------------------------------------------------------------------------
int CWObject_Character::OnCreateClientUpdate(int _iClient, const uint32* _pClientEntry, CWObject_CoreData* _pOld,
	uint8* _pData, int _Capacity, int _Flags)
{
	MRTC_ProfileScope Scope("CWObject_Character::OnCreateClientUpdate", "Character");
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD)
		ThrowError("OnCreateClientUpdate", "Unable to create client update.");
	const uint32 RequestFlags = _pClientEntry ? _pClientEntry[0] : 0;
	const int32 Mask = _pClientEntry ? int32((_pClientEntry[1] >> 16) & 0xFFFF) : 0;
	auto Overrun = [this]() { ThrowError("OnCreateClientUpdate", "Temporary buffer overrun. Possible stack-trashing."); };

	// 1. The core delta.
	int Pos = CWObject::OnCreateClientUpdate(_iClient, _pClientEntry, _pOld, _pData, _Capacity, _Flags | (Mask ? 3 : 2));

	// 2. The control words.
	if ((RequestFlags | m_ClientFlags) & CLIENTFLAGS_HIGHPRECISION)
	{
		if (_Capacity - Pos < 4)
			Overrun();
		PutI16(_pData + Pos, pCD->m_ControlInt0);
		PutI16(_pData + Pos + 2, pCD->m_ControlInt1);
		Pos += 4;
	}

	// 3. The client data's dirty groups.
	{
		CAutoVarCursor Cursor(_pData + Pos, _pData + _Capacity);
		pCD->AutoVar_Pack(Mask, Cursor, GetMapData());
		Pos = int(Cursor.m_pPos - _pData);
	}

	// 4. The time scale.
	if (_Capacity - Pos < CWO_Character_TimeScale::NETSIZE)
		Overrun();
	pCD->m_TimeScale.Pack(_pData + Pos);
	Pos += CWO_Character_TimeScale::NETSIZE;

	// 5. The anim graph against what this client last received.
	CWAGI_Packed* pPacked = nullptr;
	if (_pOld)
	{
		TPtr<CReferenceCount>& spSlot = _pOld->m_lspClientObj[2];
		pPacked = dynamic_cast<CWAGI_Packed*>(spSlot.Get());
		if (!pPacked)
		{
			if (spSlot)
			{
				ConsoleWrite("ERROR: Client AGIState slot occuppied!!!");
				ConsoleWrite("ERROR: Can't create client AGIState update!!!");
				return Pos;
			}
			TPtr<CWAGI_Packed> spNew = new CWAGI_Packed;
			spSlot = spNew.Get();
			pPacked = dynamic_cast<CWAGI_Packed*>(spSlot.Get());
			if (!pPacked)
			{
				ConsoleWrite("ERROR: Can't create client AGIState update!!!");
				return Pos;
			}
		}
	}
	// The record is the server's mirror of the client: the mirror reads this update
	// as a light client does, which brings the packed state up to date.
	if (pPacked)
		Pos += pCD->m_AnimGraph.OnCreateClientUpdate(_pData + Pos, _Capacity - Pos, pPacked);
	return Pos;
}

// ---------------------------------------------------------------------------------
// Client: the reader
// ---------------------------------------------------------------------------------
int CWObject_Character::OnClientUpdate(CWObject_Client* _pObj, CWorld_Client* _pWClient, const uint8* _pData,
	int _nBytes)
{
	MRTC_ProfileScope Scope("CWObject_Character::OnClientUpdate", "Character");
	if (!_pObj || !_pData || _nBytes <= 0)
		ThrowError_static("CWObject_Character::OnClientUpdate", UNPACK_ERROR);
	CCoreRestore Restore(_pObj);

	// 1. The core delta (it changes nothing when it throws).
	const int nCore = CWObject::OnClientUpdate(_pObj, _pWClient, _pData, _nBytes);
	if (_pObj->m_iClass == 0 || nCore <= 0)
	{
		Restore.m_bCommit = true;
		return nCore;
	}

	// 2. The client objects.
	InitClientObjects(_pObj, _pWClient);
	CWO_Character_ClientData* pCD = GetClientData(_pObj);
	if (!pCD)
		ThrowError_static("CWObject_Character::OnClientUpdate", UNPACK_ERROR);
	CMapData* pMapData = _pWClient ? _pWClient->GetMapData() : nullptr;
	int Pos = nCore;

	// 3. The control words.
	int32 lControl[2] = {pCD->m_ControlInt0, pCD->m_ControlInt1};
	const bool bControl = (_pObj->m_ClientFlags & CLIENTFLAGS_HIGHPRECISION) != 0;
	if (bControl)
	{
		if (_nBytes - Pos < 4)
			ThrowError_static("CWObject_Character::OnClientUpdate", UNPACK_ERROR);
		lControl[0] = GetI16(_pData + Pos);
		lControl[1] = GetI16(_pData + Pos + 2);
		Pos += 4;
	}

	// 4. The client tick.
	const int32 Tick = (_pWClient ? _pWClient->GetGameTick() : 0) + int32(int8(_pObj->m_Data[DATA_CONTROL] & 0xFF));
	const CFixedTime Time(fp32(Tick) * 0.05f);

	// 5. The client data's groups: checked here, taken once everything else held.
	const bool bVars = (_pObj->m_DirtyMask & CWO_DIRTYMASK_CLIENTDATA) != 0;
	const int VarsPos = Pos;
	if (bVars)
	{
		CAutoVarCursor Check(const_cast<uint8*>(_pData) + Pos, _pData + _nBytes);
		const int32 Mask = int32(CAutoVarContainer::ReadMask(Check));
		Check.m_bDry = true;
		if (Mask)
			pCD->AutoVar_Serialize(AUTOVAR_OP_UNPACK, Mask, &Check, pMapData);
		Pos = int(Check.m_pPos - _pData);
	}

	// 6. The time scale.
	if (_nBytes - Pos < CWO_Character_TimeScale::NETSIZE)
		ThrowError_static("CWObject_Character::OnClientUpdate", UNPACK_ERROR);
	CWO_Character_TimeScale TimeScale;
	TimeScale.Unpack(_pData + Pos);
	Pos += CWO_Character_TimeScale::NETSIZE;

	// 7. The anim graph, at the scaled time the new record gives (it changes nothing
	// when it throws).
	CWAGI_Packed* pPacked = GetPackedAnimGraph(_pObj);
	if (!pPacked)
		ThrowError_static("CWObject_Character::OnClientUpdate", UNPACK_ERROR);
	{
		const CFixedTime Scaled =
			TimeScale.m_BaseScaledTime + CFixedTime((Time - TimeScale.m_BaseTime).GetTime() * TimeScale.m_Scale);
		const CWAGI_Context Context(_pObj, _pWClient, Scaled, 0.0f);
		const bool bApply = !(_pWClient && (_pWClient->GetMode() & CWorld_Client::MODE_LIGHT));
		Pos += CWAGI::OnClientUpdate(Context, _pData + Pos, _nBytes - Pos, pPacked,
			bApply ? &pCD->m_AnimGraph : nullptr, bApply ? nullptr : &pCD->m_AnimGraph.GetPackedScratch());
	}

	// Everything held: the update is taken.
	if (bControl)
	{
		pCD->m_ControlInt0 = lControl[0];
		pCD->m_ControlInt1 = lControl[1];
	}
	pCD->m_GameTick = Tick;
	pCD->m_GameTime = Time;
	if (bVars)
	{
		CAutoVarCursor Cursor(const_cast<uint8*>(_pData) + VarsPos, _pData + _nBytes);
		pCD->AutoVar_Unpack(Cursor, pMapData);
		_pObj->m_DirtyMask &= ~uint32(CWO_DIRTYMASK_CLIENTDATA);
	}
	pCD->m_TimeScale = TimeScale;
	Restore.m_bCommit = true;

	// 8. The look follows the new orientation.
	const CVec3Dfp32 Angles = Char_GetAnglesFromMatrix(_pObj->m_Pos);
	pCD->m_FPLook.k[1] = Angles.k[1];
	pCD->m_FPLook.k[2] = Angles.k[2];
	Char_UpdateLook(_pObj, pCD, _pWClient, 0.0f);
	return Pos;
}

// ---------------------------------------------------------------------------------
// Client save and load
// ---------------------------------------------------------------------------------
void CWObject_Character::OnClientSave(CWObject_Client* _pObj, CWorld_Client* _pWClient, CCFile* _pFile,
	CMapData* _pMapData, int _Flags)
{
	CWObject::OnClientSave(_pObj, _pWClient, _pFile, _pMapData, _Flags);
	if (!InitClientObjects(_pObj, _pWClient))
		ThrowError_static("CWObject_Character::OnClientSave", "Unable to create client objects.");
	GetClientData(_pObj)->AutoVar_Write(_pFile, _pWClient ? _pWClient->GetMapData() : _pMapData);
}

void CWObject_Character::OnClientLoad(CWObject_Client* _pObj, CWorld_Client* _pWClient, CCFile* _pFile,
	CMapData* _pMapData, int _Flags)
{
	if (!_pObj || !_pFile)
		ThrowError_static("CWObject_Character::OnClientLoad", "Unable to create client objects.");
	CCoreRestore Restore(_pObj);
	CWObject::OnClientLoad(_pObj, _pWClient, _pFile, _pMapData, _Flags);
	if (!InitClientObjects(_pObj, _pWClient))
		ThrowError_static("CWObject_Character::OnClientLoad", "Unable to create client objects.");
	CWO_Character_ClientData* pCD = GetClientData(_pObj);
	CMapData* pMapData = _pWClient ? _pWClient->GetMapData() : _pMapData;

	// The auto-variable block: a count the file cannot hold, or one that cannot even
	// hold the mask, is refused before anything is read into the buffer.
	int32 n = 0;
	if (_pFile->RemainingBytes() < 4)
		ThrowError_static("CAutoVarContainer::AutoVar_Read", READBUFFER_ERROR);
	_pFile->ReadLE(n);
	if (n < 4 || n > AUTOVAR_MAXRECORD || int64(n) > _pFile->RemainingBytes())
		ThrowError_static("CAutoVarContainer::AutoVar_Read", READBUFFER_ERROR);
	uint8 Buffer[AUTOVAR_MAXRECORD];
	_pFile->Read(Buffer, mint(n));
	const int32 Mask = int32(uint32(Buffer[0]) | (uint32(Buffer[1]) << 8) | (uint32(Buffer[2]) << 16) |
							 (uint32(Buffer[3]) << 24));
	CAutoVarCursor Check(Buffer + 4, Buffer + n);
	Check.m_bDry = true;
	pCD->AutoVar_Serialize(AUTOVAR_OP_UNPACK, Mask, &Check, pMapData);
	CAutoVarCursor Cursor(Buffer + 4, Buffer + n);
	pCD->AutoVar_Serialize(AUTOVAR_OP_UNPACK, Mask, &Cursor, pMapData);
	Restore.m_bCommit = true;
}
