// The sound volume: a brush volume of the map with a reverb and four ambient sounds,
// each heard from a fixed direction. The server only turns keys into replicated state;
// the world client finds the volume the listener is in, asks it for its reverb
// (client message 666) and plays the ambient sounds.
//
// Replicated words: data word 0 the falloff (bits 0-15) and the minimum falloff (bits
// 16-31); data words 1-6 sounds 1-3 as (sound index, packed word) pairs; data word 7
// the index of sound 4. The fourth packed word lives in the client data beside the
// reverb, in a group of its own, so that the core word after the data words (the
// first physics attribute, which movement reads) is never touched.
#include "WObj_Misc.h"

#include "Client/WClient.h"
#include "Server/WServer.h"
#include "WMapData.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Sound/MSFXDesc.h"
#include "XRModel.h"

#include <cmath>
#include <cstring>

// Turns the keys of a sound volume into replicated words and reverb settings, carries them to the
// clients and answers the reverb query there. Part of the state sits in m_Data and part in a
// CClientData object in client slot 0, which tracks its own changed groups. OnFinishEvalKeys and
// OnRefresh move those group bits into the upper half of m_DirtyMask; OnCreateClientUpdate packs
// the marked groups behind the base class's record, and OnClientUpdate unpacks them in the same
// order. OnClientMessage then reads the reverb from the client's copy.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_SoundVolume, CWObject);

// Packs a vector into 24 bits, the first component in the highest byte. Components within the
// range map to 0 to 127, with 64 for zero. At range 1.01 the vector (1,0,-1) gives 127.37, 64 and
// 0.63, cut to 127, 64 and 0, so 0x7F4000. The range slightly above 1 keeps a full component below
// 128.
uint32 WObj_PackDirection24(const CVec3Dfp32& _v, fp32 _Range)
{
	uint32 Packed = 0;
	for (int i = 0; i < 3; i++)
	{
		const fp64 c = fp64(_v[i]);
		// The byte wraps as the stored form has always done; a component far outside
		// the range is cut before the conversion so that it stays defined.
		const fp64 b = (c / (2.0 * fp64(_Range)) + 0.5) * 128.0;
		const int32 iB = WObj_TruncToInt(b);
		Packed |= (uint32(iB) & 0xFFu) << (8 * (2 - i));
	}
	return Packed;
}

// ---------------------------------------------------------------------------------
// Client data
// ---------------------------------------------------------------------------------
CWObject_SoundVolume::CClientData::CClientData()
{
	CSC_ReverbParams Default;
	Default.SetDefault();
	SetReverb(Default);
	m_ApplyFilter = 0;
	m_Ambient4Packed = int32(DEFAULT_PACKED);
	// Comes last, so that filling in the defaults does not leave groups marked as changed.
	m_AutoVar_DirtyMask = 0;
}

// Copies field by field because each one is a replicated variable of its own. GetReverb is the
// mirror image, so a field added here has to be added there too.
void CWObject_SoundVolume::CClientData::SetReverb(const CSC_ReverbParams& _Reverb)
{
	m_Room = _Reverb.m_Room;
	m_RoomHF = _Reverb.m_RoomHF;
	m_RoomRolloffFactor = _Reverb.m_RoomRolloffFactor;
	m_DecayTime = _Reverb.m_DecayTime;
	m_DecayHFRatio = _Reverb.m_DecayHFRatio;
	m_Reflections = _Reverb.m_Reflections;
	m_ReflectionsDelay = _Reverb.m_ReflectionsDelay;
	m_Reverb = _Reverb.m_Reverb;
	m_ReverbDelay = _Reverb.m_ReverbDelay;
	m_Diffusion = _Reverb.m_Diffusion;
	m_Density = _Reverb.m_Density;
	m_HFReference = _Reverb.m_HFReference;
}

void CWObject_SoundVolume::CClientData::GetReverb(CSC_ReverbParams& _Reverb) const
{
	_Reverb.m_Room = m_Room;
	_Reverb.m_RoomHF = m_RoomHF;
	_Reverb.m_RoomRolloffFactor = m_RoomRolloffFactor;
	_Reverb.m_DecayTime = m_DecayTime;
	_Reverb.m_DecayHFRatio = m_DecayHFRatio;
	_Reverb.m_Reflections = m_Reflections;
	_Reverb.m_ReflectionsDelay = m_ReflectionsDelay;
	_Reverb.m_Reverb = m_Reverb;
	_Reverb.m_ReverbDelay = m_ReverbDelay;
	_Reverb.m_Diffusion = m_Diffusion;
	_Reverb.m_Density = m_Density;
	_Reverb.m_HFReference = m_HFReference;
}

// Returns the client data and creates it on first use. An empty slot and a slot with an object of
// another type both fail the cast and get a new one. It throws instead of returning null, so
// callers may use the result at once.
CWObject_SoundVolume::CClientData* CWObject_SoundVolume::GetClientData(CWObject_CoreData* _pObj)
{
	if (CClientData* pCD = dynamic_cast<CClientData*>(_pObj->m_lspClientObj[0].Get()))
		return pCD;
	TPtr<CClientData> spCD = new CClientData;
	if (!spCD)
		ThrowError_static("CWObject_SoundVolume::GetClientData", "Unable to create client objects.");
	// The slot holds the object after the local pointer is gone, which keeps the returned pointer
	// valid.
	_pObj->m_lspClientObj[0] = spCD.Get();
	return spCD;
}

int32 CWObject_SoundVolume::AmbientSound(CWObject_CoreData* _pObj, int _iSound)
{
	if (_iSound < 1 || _iSound > NUMAMBIENT)
		return 0;
	// Sounds count from 1 and sit in the odd words: sounds 1 to 4 are in words 1, 3, 5 and 7.
	return _pObj->m_Data[2 * _iSound - 1];
}

// Returns the packed word of a sound, with the falloff in the top byte and the direction in the
// lower 24 bits. Sounds 1 to 3 use words 2, 4 and 6; the formula would give word 8 for sound 4, so
// that one comes from the client data. Asking for it creates the client data if there is none. A
// number out of range gives 0.
uint32 CWObject_SoundVolume::AmbientPacked(CWObject_CoreData* _pObj, int _iSound)
{
	if (_iSound < 1 || _iSound > NUMAMBIENT)
		return 0;
	if (_iSound == NUMAMBIENT)
		return uint32(GetClientData(_pObj)->m_Ambient4Packed.Get());
	return uint32(_pObj->m_Data[2 * _iSound]);
}

// ---------------------------------------------------------------------------------
// Server
// ---------------------------------------------------------------------------------
CWObject_SoundVolume::CWObject_SoundVolume()
{
	// Falloff 128 in the low half, minimum falloff 0 in the high half.
	m_Data[0] = 128;
	for (int i = 1; i <= NUMAMBIENT; i++)
	{
		m_Data[2 * i - 1] = 0;
		// Sound 4 has an index word but no packed word here; writing one would run into word 8.
		if (i < NUMAMBIENT)
			m_Data[2 * i] = int32(DEFAULT_PACKED);
	}
	CClientData* pCD = GetClientData(this);
	if (!pCD)
		ThrowError("CWObject_SoundVolume", "Unable to get client data.");
}

void CWObject_SoundVolume::OnCreate()
{
	CWObject::OnCreate();
	m_Data[0] = 128;
	for (int i = 1; i <= NUMAMBIENT; i++)
	{
		m_Data[2 * i - 1] = 0;
		if (i < NUMAMBIENT)
			m_Data[2 * i] = int32(DEFAULT_PACKED);
	}
	// The constructor has already made the client data, so this puts the reverb back to its
	// defaults in the existing object before the keys are read.
	CClientData* pCD = GetClientData(this);
	CSC_ReverbParams Default;
	Default.SetDefault();
	pCD->SetReverb(Default);
	pCD->m_ApplyFilter = 0;
}

// Expects a number from 1 to NUMAMBIENT and does not check it; OnEvalKey tests the range first.
// The word of sound 4 travels with the client data, whose own changed bits are collected later.
void CWObject_SoundVolume::SetAmbientPacked(int _iSound, uint32 _Packed)
{
	if (_iSound == NUMAMBIENT)
		GetClientData(this)->m_Ambient4Packed = int32(_Packed);
	else
		m_Data[2 * _iSound] = int32(_Packed);
	m_DirtyMask |= CWO_DIRTYMASK_DATA;
}

void CWObject_SoundVolume::SetBSPModel(int _n)
{
	CMapData* pMapData = GetMapData();
	const int iModel = pMapData ? pMapData->GetResourceIndex_BSPModel(CStr("$WORLD:%d", _n).Str()) : 0;
	// Index 0 means that the model was not found or that there is no map data. Past this point
	// pMapData is therefore known to be non-null, which the model lookup below relies on.
	if (!iModel)
		ThrowError("OnEvalKey", "Failed to acquire world-model.");
	// A model set earlier stays; the physics below uses the brush model either way.
	if (!m_iModel[0])
		SetModel(0, iModel);

	CWO_PhysicsState State;
	CWO_PhysicsPrim Prim;
	Prim.Create(OBJECT_PRIMTYPE_PHYSMODEL, iModel, CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f));
	State.AddPhysicsPrim(Prim);
	State.m_nPrim = 1;
	State.m_PhysFlags = OBJECT_PHYSFLAGS_ROTATION;
	State.m_ObjectFlags = OBJECT_FLAGS_SOUND;
	// No intersect flags are given: the volume is marked by OBJECT_FLAGS_SOUND and asks for no
	// collisions of its own.
	State.m_ObjectIntersectFlags = 0;
	if (!m_pWServer || !m_pWServer->Object_SetPhysics_3(m_iObject, State))
		ConsoleWriteL("\xA7"
					  "cf80WARNING: Unable to set trigger physics state.");
	if (CXR_Model* pModel = pMapData->GetResource_Model(iModel))
	{
		// The visibility box is taken from the bounds of the brush model.
		CBox3Dfp32 Box;
		pModel->GetBound_Box(Box);
		if (m_pWServer)
			m_pWServer->Object_SetVisBox(m_iObject, Box.m_Min, Box.m_Max);
	}
}

namespace
{
// The family number of a key: the integer after the family word's length of the name
// (decimal, or hexadecimal with 0x); 0 when nothing follows.
int FamilyNumber(const CStr& _Name, int _Len)
{
	return (_Name.Len() > _Len) ? _Name.SubStrFrom(_Len).Val_int() : 0;
}

// "x,y,z" with a missing component 0.
CVec3Dfp32 ParseCommaVector(CStr _Value)
{
	CVec3Dfp32 v(0.0f, 0.0f, 0.0f);
	for (int i = 0; i < 3 && _Value.Len(); i++)
	{
		// Each pass cuts one component off the front, so "1,0" ends after two and leaves the third
		// 0. A component that is not finite also counts as 0.
		const fp64 c = _Value.GetStrSep(",").Val_fp8();
		v[i] = std::isfinite(c) ? fp32(c) : 0.0f;
	}
	return v;
}

fp32 KeyFloat(const CStr& _Value)
{
	const fp64 v = _Value.Val_fp8();
	return fp32(v);
}
} // namespace

void CWObject_SoundVolume::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	CClientData* pCD = GetClientData(this);

	if (Name == "BSPMODELINDEX")
	{
		SetBSPModel(Value.Val_int());
		return;
	}
	if (Name == "FALLOFF")
	{
		// Only the low half changes and the value is cut to 16 bits: 70000 is stored as 4464.
		m_Data[0] = int32((uint32(m_Data[0]) & 0xFFFF0000u) | (uint32(Value.Val_int()) & 0xFFFFu));
		m_DirtyMask |= CWO_DIRTYMASK_DATA;
		return;
	}
	// Has to be tested before the family below, since this name contains FALLOFF as well. A
	// minimum of 16 with falloff 128 gives the word 0x00100080.
	if (Name == "MINFALLOFF")
	{
		m_Data[0] = int32((uint32(m_Data[0]) & 0xFFFFu) | (uint32(Value.Val_int()) << 16));
		m_DirtyMask |= CWO_DIRTYMASK_DATA;
	}
	else if (Name.Find("FALLOFF") >= 0)
	{
		// The number is read at a fixed place, after the seven letters: FALLOFF2 gives 2. A number
		// outside 1 to 4 changes nothing.
		const int n = FamilyNumber(Name, 7);
		if (n >= 1 && n <= NUMAMBIENT)
		{
			const uint32 Old = AmbientPacked(this, n);
			// Replaces the top byte and keeps the direction, so FALLOFF and DIRECTION keys of one
			// sound may come in either order. A value of 200 becomes 0xC8 in bits 24-31.
			SetAmbientPacked(n, (Old & 0x00FFFFFFu) | ((uint32(Value.Val_int()) & 0xFFu) << 24));
		}
	}
	else if (Name.Find("DIRECTION") >= 0)
	{
		const int n = FamilyNumber(Name, 9);
		if (n >= 1 && n <= NUMAMBIENT)
		{
			const uint32 Old = AmbientPacked(this, n);
			// The counterpart: keeps the falloff byte and replaces the lower 24 bits.
			SetAmbientPacked(n, (Old & 0xFF000000u) | WObj_PackDirection24(ParseCommaVector(Value), 1.01f));
		}
	}
	else if (Name.Find("SOUND") >= 0)
	{
		const int n = FamilyNumber(Name, 5);
		if (n >= 1 && n <= NUMAMBIENT)
		{
			CMapData* pMapData = GetMapData();
			// SOUND2 writes word 3. Without map data the index is 0.
			m_Data[2 * n - 1] = pMapData ? pMapData->GetResourceIndex_Sound(Value.Str()) : 0;
			m_DirtyMask |= CWO_DIRTYMASK_DATA;
		}
		return;
	}
	else if (Name == "APPLY FILTER")
		pCD->m_ApplyFilter = uint8(Value.Val_int());
	else if (Name == "ROOM")
		pCD->m_Room = int16(uint16(Value.Val_int()));
	else if (Name == "ROOMHF")
		pCD->m_RoomHF = int16(uint16(Value.Val_int()));
	else if (Name == "REFLECTIONS")
		pCD->m_Reflections = int16(uint16(Value.Val_int()));
	else if (Name == "REVERB")
		pCD->m_Reverb = int16(uint16(Value.Val_int()));
	else if (Name == "ROOMROLLOFFFACTOR")
		pCD->m_RoomRolloffFactor = KeyFloat(Value);
	else if (Name == "DECAYTIME")
		pCD->m_DecayTime = KeyFloat(Value);
	else if (Name == "DECAYHFRADIO")
		pCD->m_DecayHFRatio = KeyFloat(Value);
	else if (Name == "REFLECTIONSDELAY")
		pCD->m_ReflectionsDelay = KeyFloat(Value);
	else if (Name == "REVERBDELAY")
		pCD->m_ReverbDelay = KeyFloat(Value);
	else if (Name == "DIFFUSION")
		pCD->m_Diffusion = KeyFloat(Value);
	else if (Name == "DENSITY")
		pCD->m_Density = KeyFloat(Value);
	else if (Name == "HFREFERENCE")
		pCD->m_HFReference = KeyFloat(Value);

	// The brush model, plain falloff and sound keys have returned by now; the other keys reach the
	// base class too, including those handled above.
	CWObject::OnEvalKey(_pKey);
}

void CWObject_SoundVolume::OnFinishEvalKeys()
{
	CWObject::OnFinishEvalKeys();
	CWO_PhysicsState State = m_PhysState;
	// Added to whatever physics state the keys have left. If the world cannot apply it, the flag
	// is at least set in the object's own state.
	State.m_ObjectFlags |= OBJECT_FLAGS_SOUND;
	if (!m_pWServer || !m_pWServer->Object_SetPhysics_3(m_iObject, State))
		m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_SOUND;
	// The changed groups take up the upper 16 bits: group bits 0x0003 become 0x00030000.
	// OnCreateClientUpdate shifts them back down.
	m_DirtyMask |= uint32(GetClientData(this)->AutoVar_TakeDirtyMask()) << 16;
}

void CWObject_SoundVolume::OnRefresh()
{
	CWObject::OnRefresh();
	// Picks up changes made to the client data since the last refresh; without this they would not
	// be marked for sending.
	m_DirtyMask |= uint32(GetClientData(this)->AutoVar_TakeDirtyMask()) << 16;
}

int CWObject_SoundVolume::OnCreateClientUpdate(int _iClient, const uint32* _pClientEntry, CWObject_CoreData* _pOld,
	uint8* _pData, int _Capacity, int _Flags)
{
	CClientData* pCD = dynamic_cast<CClientData*>(m_lspClientObj[0].Get());
	if (!pCD)
		ThrowError("OnCreateClientUpdate", "Unable to pack client update.");
	// The groups still due to this client, from the upper half of its entry; without an entry,
	// none.
	int32 Mask = _pClientEntry ? int32((_pClientEntry[1] >> 16) & 0xFFFF) : 0;
	// A copy that does not exist yet gets every group.
	if (_pOld && _pOld->m_iClass != m_iClass)
		pCD->AutoVar_Serialize(AUTOVAR_OP_FULLMASK, 0, &Mask, GetMapData());
	const int nBase = CWObject::OnCreateClientUpdate(_iClient, _pClientEntry, _pOld, _pData, _Capacity,
		_Flags | (Mask ? 1 : 0));
	// With nothing to append, or no record from the base class, its result goes back unchanged.
	if (nBase <= 0 || !Mask)
		return nBase;
	// The groups start right behind the base record and may fill the buffer up to its capacity.
	// The returned count covers both parts: 40 base bytes and 12 of groups give 52.
	CAutoVarCursor Cursor(_pData + nBase, _pData + _Capacity);
	pCD->AutoVar_Pack(Mask, Cursor, GetMapData());
	return int(Cursor.m_pPos - _pData);
}

// ---------------------------------------------------------------------------------
// Client
// ---------------------------------------------------------------------------------
int CWObject_SoundVolume::OnClientUpdate(CWObject_Client* _pObj, CWorld_Client* _pWClient, const uint8* _pData,
	int _nBytes)
{
	// What the copy was, so that a record whose client data is cut short leaves it so.
	const CWObject_CoreData Before(*_pObj);
	// The base class has to read first, since its byte count says where the groups start and its
	// record brings the dirty bits tested next.
	const int nBase = CWObject::OnClientUpdate(_pObj, _pWClient, _pData, _nBytes);
	if (!_pObj->m_iClass || nBase <= 0 || !(_pObj->m_DirtyMask & CWO_DIRTYMASK_CLIENTDATA))
		return nBase;
	CClientData* pCD = GetClientData(_pObj);
	CAutoVarCursor Cursor(const_cast<uint8*>(_pData) + nBase, _pData + _nBytes);
	try
	{
		pCD->AutoVar_Unpack(Cursor, _pWClient ? _pWClient->GetMapData() : nullptr);
	}
	catch (CCException&)
	{
		// The cast limits the assignment to the core data. The exception goes on to the caller,
		// who learns that the record was not taken.
		static_cast<CWObject_CoreData&>(*_pObj) = Before;
		throw;
	}
	// Cleared once the groups have been read, so the bits do not announce client data that has
	// already been consumed.
	_pObj->m_DirtyMask &= ~uint32(CWO_DIRTYMASK_CLIENTDATA);
	return int(Cursor.m_pPos - _pData);
}

mint CWObject_SoundVolume::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg != OBJMSG_SOUNDVOLUME_GETREVERB)
		return CWObject::OnClientMessage(_pObj, _pWClient, _Msg);
	// The caller supplies the buffer, and its size has to match the structure exactly, because the
	// reply is copied over it as raw bytes.
	if (_Msg.m_DataSize != int32(sizeof(CSC_ReverbParams)) || !_Msg.m_pData)
		return 0;
	// Uses a plain cast and not GetClientData, so a query does not create client data for a copy
	// that has none. Such a copy, or one whose filter is off, answers 0 and leaves the buffer
	// untouched; 1 means that the reverb was written.
	const CClientData* pCD = dynamic_cast<const CClientData*>(_pObj->m_lspClientObj[0].Get());
	if (!pCD || !pCD->m_ApplyFilter.Get())
		return 0;
	CSC_ReverbParams Reverb;
	pCD->GetReverb(Reverb);
	memcpy(_Msg.m_pData, &Reverb, sizeof(Reverb));
	return 1;
}
