/*
 * Keeps the models an item shows while it is held, places them on the holder's skeleton and draws
 * them. The setters, Copy or Unpack fill the record; Refresh then moves the scrub one tick and
 * passes the tick on to the model instances. Render takes slot 0's state and matrix from
 * GetAnimState, which calls GetAttachMatrix and DoSkelAnim, and draws the sub-models with the same
 * matrix. OnAnimEvents turns the keys of a sequence into show values and scrub targets, and Replay
 * rebuilds those by running the ticks again from 0. Scrub and event cursor belong to the whole
 * record, not to a slot. Pack and both passes of Unpack must agree on the order of the fields.
 */
#include "AutoVar_AttachModel.h"

#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "WObjCore.h"
#include "WMapData.h"
#include "WObjects/WObj_AutoVar.h"
#include "WPhysState.h"
#include "XRAnim.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRModel.h"
#include "XRSkeleton.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

CAutoVar_AttachModel::CAutoVar_AttachModel() { Clear(); }
CAutoVar_AttachModel::~CAutoVar_AttachModel() {}

void CAutoVar_AttachModel::Clear()
{
	for (int i = 0; i < NUMSLOTS; i++)
	{
		m_iModel[i] = 0;
		m_iAttachPoint[i] = 0;
		m_ShowValue[i] = 0;
	}
	m_iAttachRotTrack = 0;
	m_iAttachRotTrack_Back = 0;
	m_AttachAngles = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_AttachAngles_Back = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_State = 0;
	m_bEventsShow = 1;
	m_ScrubCurrent = 0.0f;
	m_ScrubRate = 0.0f;
	m_ScrubTarget = 0.0f;
	m_EventCursor = -1.0f;
	m_LastEventTime = 0.0f;
	// With -1 here, an OnAnimEvents call with any other token counts as a new sequence and moves
	// the cursor to 0.
	m_LastSeqToken = -1;
	m_liEntryHandle[0] = -1;
	m_liEntryHandle[1] = -1;
	m_EntryFlags = 0;
	m_iCurrentEntry = 255;
	for (int i = 0; i < 2; i++)
	{
		m_lEntryWeight[i] = 0.0f;
		m_lEntryStartTime[i] = 0.0f;
	}
}

// Changes the index and the attach byte but not the slot's model instance, which stays as it was;
// Unpack, by contrast, replaces the instance when the index changes. The casts narrow the
// arguments, so an attach point of 256 would be stored as 0.
void CAutoVar_AttachModel::SetModel(int _iSlot, int _iModel, int _iAttachPoint)
{
	if (_iSlot < 0 || _iSlot >= NUMSLOTS)
		return;
	m_iModel[_iSlot] = int16(_iModel);
	m_iAttachPoint[_iSlot] = uint8(_iAttachPoint);
}

// The back track and back angles are not touched.
void CAutoVar_AttachModel::SetMainModel(int _iModel, int _iAttachPoint, int _iRotTrack, const CVec3Dfp32& _Angles)
{
	SetModel(0, _iModel, _iAttachPoint);
	m_iAttachRotTrack = uint8(_iRotTrack);
	m_AttachAngles = _Angles;
}

void CAutoVar_AttachModel::SetShowValue(int _iSlot, int32 _Value)
{
	if (_iSlot >= 0 && _iSlot < NUMSLOTS)
		m_ShowValue[_iSlot] = _Value;
}

void CAutoVar_AttachModel::SetAnimEntry(int _iHandle, fp32 _StartTime, int _Flags)
{
	// Bit 1 picks the entry, and the entry picks the bit positions below. _Flags 3 gives entry 0
	// with 1 + 4 + 16 + 64 = 0x55; _Flags 1 gives entry 1 with 2 + 8 + 32 = 0x2A.
	const int iEntry = (_Flags & 2) ? 0 : 1;
	m_iCurrentEntry = uint8(iEntry);
	m_liEntryHandle[iEntry] = int16(_iHandle);
	m_lEntryStartTime[iEntry] = _StartTime;
	// Bits 0/1 handle, 2/3 start time, 4/5 fades, 6/7 the entry's marker.
	const uint8 Handle = uint8(1 << iEntry), Start = uint8(4 << iEntry), Fade = uint8(16 << iEntry);
	// Clears this entry's four bits first, so that a fade or marker from its previous use does not
	// linger; the other entry's bits stay.
	m_EntryFlags &= uint8(~(Handle | Start | Fade | (64 << iEntry)));
	m_EntryFlags |= Handle | Start;
	if (_Flags & 1)
		m_EntryFlags |= Fade;
	if (_Flags & 2)
		m_EntryFlags |= 64;
}

void CAutoVar_AttachModel::Copy(const CAutoVar_AttachModel& _Source)
{
	if (&_Source == this)
		return;
	for (int i = 0; i < NUMSLOTS; i++)
	{
		m_iModel[i] = _Source.m_iModel[i];
		m_iAttachPoint[i] = _Source.m_iAttachPoint[i];
		m_ShowValue[i] = _Source.m_ShowValue[i];

		// A shareable instance in this slot may be held by other records too, so copying state
		// into it would change what they show. That is why the branch below leaves it alone when
		// the source's instance cannot be shared.
		CXR_ModelInstance* pSource = _Source.m_lspModelInstance[i].Get();
		CXR_ModelInstance* pOwn = m_lspModelInstance[i].Get();
		if (pSource && pSource->IsShareable())
			m_lspModelInstance[i] = pSource;
		else if (!(pOwn && pOwn->IsShareable()))
		{
			if (!pSource)
				m_lspModelInstance[i] = nullptr;
			// The class itself decides, not its registered name: two instance classes
			// that register no name of their own would otherwise count as one, and the
			// state copy would be refused by the instance.
			else if (!pOwn || typeid(*pOwn) != typeid(*pSource))
				m_lspModelInstance[i] = pSource->Duplicate();
			else
				pOwn->CopyFrom(*pSource);
		}
	}
	m_iAttachRotTrack = _Source.m_iAttachRotTrack;
	m_iAttachRotTrack_Back = _Source.m_iAttachRotTrack_Back;
	m_AttachAngles = _Source.m_AttachAngles;
	m_AttachAngles_Back = _Source.m_AttachAngles_Back;
	m_State = _Source.m_State;
	m_bEventsShow = _Source.m_bEventsShow;
	m_ScrubCurrent = _Source.m_ScrubCurrent;
	m_ScrubRate = _Source.m_ScrubRate;
	m_ScrubTarget = _Source.m_ScrubTarget;
	m_EventCursor = _Source.m_EventCursor;
	m_LastSeqToken = _Source.m_LastSeqToken;
	for (int i = 0; i < 2; i++)
	{
		m_liEntryHandle[i] = _Source.m_liEntryHandle[i];
		m_lEntryWeight[i] = _Source.m_lEntryWeight[i];
		m_lEntryStartTime[i] = _Source.m_lEntryStartTime[i];
	}
	m_EntryFlags = _Source.m_EntryFlags;
	m_iCurrentEntry = _Source.m_iCurrentEntry;
	// Both records now hold the same skeleton instance, so DoSkelAnim on either one overwrites the
	// pose seen through the other.
	m_spSkeletonInstance = _Source.m_spSkeletonInstance;
}

uint8 CAutoVar_AttachModel::GetRotTrack() const { return m_iAttachRotTrack; }
CVec3Dfp32 CAutoVar_AttachModel::GetAttachAngles() const { return m_AttachAngles; }
uint8 CAutoVar_AttachModel::GetAttachPoint() const { return m_iAttachPoint[0]; }

bool CAutoVar_AttachModel::GetAttachMatrix(const CXR_SkeletonInstance* _pSkelInst, CXR_Skeleton* _pSkel,
	CXR_Model* _pItemModel, int _iJoint, int _iAttach, const CVec3Dfp32& _Angles, CMat4Dfp32& _Mat) const
{
	// The joint comes from a stored byte that need not fit this holder's skeleton, so it is
	// checked before it indexes the bone array. _Mat is left unwritten on failure.
	if (!_pSkelInst || !_pSkelInst->m_pBoneTransform || _iJoint < 0 || _iJoint >= _pSkelInst->m_nBoneTransform)
		return false;

	// The item's own rotation, with its handle (attach point 0 of its skeleton) at the
	// origin.
	CMat4Dfp32 L;
	L.Unit();
	L.RotX_x_M(_Angles[0]);
	L.RotY_x_M(_Angles[1]);
	L.RotZ_x_M(_Angles[2]);
	CVec3Dfp32 t(0.0f, 0.0f, 0.0f);
	// A point p ends up at (p - handle) turned by L. With the handle at (0, 0, 5), t is (0, 0, -5)
	// and the handle itself lands on the origin whatever the angles are.
	if (CXR_Skeleton* pItemSkel = _pItemModel ? _pItemModel->GetSkeleton() : nullptr)
		if (const CXR_SkeletonAttachPoint* pHandle = pItemSkel->GetAttachPoint(0))
			t = -pHandle->m_LocalPos;
	CVec3Dfp32 tL;
	// The offset has to be turned by L while L still has no translation, since row 3 is applied
	// after the rotation.
	t.MultiplyMatrix(L, tL);
	L.SetRow(3, tL);

	// The holder's joint, moved to the attach point on it.
	CMat4Dfp32 J = _pSkelInst->m_pBoneTransform[_iJoint];
	CVec3Dfp32 u(0.0f, 0.0f, 0.0f);
	if (_pSkel)
		if (const CXR_SkeletonAttachPoint* pPoint = _pSkel->GetAttachPoint(_iAttach))
			u = pPoint->m_LocalPos;
	// J still carries its own translation here, so uJ is the attach point in the same space as the
	// bone matrices. Without an attach point u is 0 and row 3 gets back the value it had.
	CVec3Dfp32 uJ;
	u.MultiplyMatrix(J, uJ);
	J.SetRow(3, uJ);

	// Vectors are rows, so the left matrix acts first: item space to handle, then handle to the
	// holder's joint.
	L.Multiply(J, _Mat);
	return true;
}


// ---------------------------------------------------------------------------------
// Scrub
// ---------------------------------------------------------------------------------
void CAutoVar_AttachModel::SetScrubTarget(fp32 _Target, fp32 _Duration)
{
	// Keeps the division below defined. The rate covers 100 units in the duration at 20 ticks per
	// second, whatever the real distance: 0.5 s gives 10 per tick, so going from 0 to 50 takes 5
	// ticks.
	const fp32 d = (_Duration == 0.0f) ? 0.0001f : _Duration;
	if (_Target < m_ScrubCurrent)
	{
		m_ScrubRate = -100.0f / (d * 20.0f);
		m_ScrubTarget = _Target;
	}
	else
	{
		// A target equal to the current value also comes here. The sign of the rate is what later
		// tells AdvanceScrub and GetScrubTime on which side to clamp.
		m_ScrubRate = 100.0f / (d * 20.0f);
		m_ScrubTarget = _Target - 0.001f;
	}
}

void CAutoVar_AttachModel::AdvanceScrub()
{
	// The rate is not cleared on arrival; the clamp holds the value at the target on later ticks.
	// From 25 with rate -10 and target 0 the ticks give 15, 5, 0, 0. A rate of 0 changes nothing.
	if (m_ScrubRate > 0.0f)
		m_ScrubCurrent = (m_ScrubCurrent + m_ScrubRate < m_ScrubTarget) ? m_ScrubCurrent + m_ScrubRate : m_ScrubTarget;
	else if (m_ScrubRate < 0.0f)
		m_ScrubCurrent = std::max(m_ScrubCurrent + m_ScrubRate, m_ScrubTarget);
}

fp32 CAutoVar_AttachModel::GetScrubTime(fp32 _Time) const
{
	// The fraction of the current tick that has passed.
	const fp32 g = (_Time + 0.0001f) * 20.0f;
	// Rounding g - 0.5 serves as a floor. At 0.12 s g is 2.402, 1.902 rounds to 2 and f is 0.402;
	// with a current value of 30 and rate 10 the result is 34.02.
	const fp32 f = g - std::nearbyint(g - 0.5f);
	const fp32 Value = m_ScrubCurrent + m_ScrubRate * f;
	return (m_ScrubRate > 0.0f) ? std::min(Value, m_ScrubTarget) : std::max(Value, m_ScrubTarget);
}

namespace
{
// A model drawn at the scrub value answers key 10 of its parameters.
bool IsScrubModel(CXR_Model* _pModel) { return _pModel && _pModel->GetParam(10) != 0; }

// A scrub model gets the scrub value as its first time and the real time as its second; other
// models get the real time first and 0 second. Main model and sub-models both go through here, so
// they follow the same rule.
void SetStateTimes(const CAutoVar_AttachModel& _Rec, CXR_Model* _pModel, fp32 _Time, CXR_AnimStateRec& _State)
{
	if (IsScrubModel(_pModel))
	{
		_State.m_AnimTime0 = _Rec.GetScrubTime(_Time);
		_State.m_AnimTime1 = _Time;
	}
	else
	{
		_State.m_AnimTime0 = _Time;
		_State.m_AnimTime1 = 0.0f;
	}
}

void PutU8(CAutoVarCursor& _c, uint8 _v) { *_c.Take(1, true) = _v; }
// Writing byte by byte makes the result independent of the host's byte order and alignment: 0x1234
// becomes 34 12.
void PutU16(CAutoVarCursor& _c, uint16 _v)
{
	uint8* p = _c.Take(2, true);
	p[0] = uint8(_v);
	p[1] = uint8(_v >> 8);
}
void PutU32(CAutoVarCursor& _c, uint32 _v)
{
	uint8* p = _c.Take(4, true);
	for (int i = 0; i < 4; i++)
		p[i] = uint8(_v >> (8 * i));
}
void PutF32(CAutoVarCursor& _c, fp32 _v)
{
	// Copies the bit pattern, so the value read back by GetF32 is exactly the one written.
	uint32 u;
	memcpy(&u, &_v, 4);
	PutU32(_c, u);
}
uint8 GetU8(CAutoVarCursor& _c) { return *_c.Take(1, false); }
uint16 GetU16(CAutoVarCursor& _c)
{
	const uint8* p = _c.Take(2, false);
	return uint16(p[0] | (p[1] << 8));
}
uint32 GetU32(CAutoVarCursor& _c)
{
	const uint8* p = _c.Take(4, false);
	// The casts come before the shifts because a byte promoted to a signed int could overflow when
	// shifted by 24.
	return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24);
}
fp32 GetF32(CAutoVarCursor& _c)
{
	const uint32 u = GetU32(_c);
	fp32 v;
	memcpy(&v, &u, 4);
	return v;
}

// An exact comparison, so even tiny angles are sent, while -0.0 counts as zero.
bool IsZero(const CVec3Dfp32& _v) { return _v[0] == 0.0f && _v[1] == 0.0f && _v[2] == 0.0f; }
} // namespace

// ---------------------------------------------------------------------------------
// Packed form
// ---------------------------------------------------------------------------------
void CAutoVar_AttachModel::Pack(CAutoVarCursor& _Cursor, CMapData*) const
{
	// Starting from PACK_STATE is what makes the state byte part of every record. A record with
	// slot 0 and a rotation track has mask 0x01 + 0x40 + 0x80 = 0xC1 and, with no entries, takes 2
	// + 3 + 1 + 1 + 1 = 8 bytes.
	uint16 Mask = PACK_STATE;
	for (int i = 0; i < NUMSLOTS; i++)
		if (m_iModel[i] != 0 || m_iAttachPoint[i] != 0)
			Mask |= uint16(1 << i);
	if (m_iAttachRotTrack)
		Mask |= PACK_ROTTRACK;
	if (m_iAttachRotTrack_Back)
		Mask |= PACK_ROTTRACK_BACK;
	if (!IsZero(m_AttachAngles))
		Mask |= PACK_ANGLES;
	if (!IsZero(m_AttachAngles_Back))
		Mask |= PACK_ANGLES_BACK;

	PutU16(_Cursor, Mask);
	for (int i = 0; i < NUMSLOTS; i++)
		if (Mask & (1 << i))
		{
			// The cast keeps the bits of a negative index, and the int16 cast in Unpack restores
			// it.
			PutU16(_Cursor, uint16(m_iModel[i]));
			PutU8(_Cursor, m_iAttachPoint[i]);
		}
	PutU8(_Cursor, m_State);
	if (Mask & PACK_ROTTRACK)
		PutU8(_Cursor, m_iAttachRotTrack);
	if (Mask & PACK_ROTTRACK_BACK)
		PutU8(_Cursor, m_iAttachRotTrack_Back);
	// Three floats are squeezed into 32 bits, so the reader gets rounded angles.
	if (Mask & PACK_ANGLES)
		PutU32(_Cursor, m_AttachAngles.Pack32(1.0f));
	if (Mask & PACK_ANGLES_BACK)
		PutU32(_Cursor, m_AttachAngles_Back.Pack32(1.0f));
	// The flags go before the entries because the reader needs them to know which fields follow.
	// Fade and marker bits have no data of their own. Show values, scrub and the current entry are
	// not written.
	PutU8(_Cursor, m_EntryFlags);
	if (m_EntryFlags & 1)
		PutU16(_Cursor, uint16(m_liEntryHandle[0]));
	if (m_EntryFlags & 4)
		PutF32(_Cursor, m_lEntryStartTime[0]);
	if (m_EntryFlags & 2)
		PutU16(_Cursor, uint16(m_liEntryHandle[1]));
	if (m_EntryFlags & 8)
		PutF32(_Cursor, m_lEntryStartTime[1]);
}

void CAutoVar_AttachModel::Unpack(CAutoVarCursor& _Cursor, CMapData* _pMapData)
{
	// The whole record is read once without a change, so that bytes ending inside it
	// leave the receiver as it was.
	{
		// The check works on a copy of the cursor, so the real one is still at the start of the
		// record for the second pass. A new field must be added to both passes and to Pack.
		CAutoVarCursor Check = _Cursor;
		const uint16 Mask = GetU16(Check);
		// The known bits are 0 to 10; a higher bit would mean fields of unknown size, so the
		// record is refused.
		if (Mask >> 11)
			ThrowError_static("CAutoVar_AttachModel::Unpack", CStr("Corrupt client data. (attach-model mask %.4x)", Mask).Str());
		for (int i = 0; i < NUMSLOTS; i++)
			if (Mask & (1 << i))
				Check.Take(3, false);
		Check.Take(((Mask & PACK_STATE) ? 1 : 0) + ((Mask & PACK_ROTTRACK) ? 1 : 0) + ((Mask & PACK_ROTTRACK_BACK) ? 1 : 0) +
				((Mask & PACK_ANGLES) ? 4 : 0) + ((Mask & PACK_ANGLES_BACK) ? 4 : 0),
			false);
		const uint8 Flags = GetU8(Check);
		Check.Take(((Flags & 1) ? 2 : 0) + ((Flags & 4) ? 4 : 0) + ((Flags & 2) ? 2 : 0) + ((Flags & 8) ? 4 : 0), false);
		// A dry read steps the caller's cursor past the record, so that whatever follows it can be
		// checked too, and touches no member.
		if (_Cursor.m_bDry)
		{
			_Cursor.m_pPos = Check.m_pPos;
			return;
		}
	}

	const uint16 Mask = GetU16(_Cursor);
	for (int i = 0; i < NUMSLOTS; i++)
	{
		if (!(Mask & (1 << i)))
		{
			m_iModel[i] = 0;
			m_iAttachPoint[i] = 0;
			m_lspModelInstance[i] = nullptr;
			continue;
		}
		const int16 iModel = int16(GetU16(_Cursor));
		// An unchanged index keeps its instance, and with it the state that instance has built up;
		// only a new index pays for a new one.
		if (iModel != m_iModel[i])
		{
			m_iModel[i] = iModel;
			m_lspModelInstance[i] = nullptr;
			// A negative index, or one the map data cannot resolve, still stays in m_iModel, with
			// a null instance that later code skips.
			if (CXR_Model* pModel = (_pMapData && iModel > 0) ? _pMapData->GetResource_Model(iModel) : nullptr)
			{
				m_lspModelInstance[i] = pModel->CreateModelInstance();
				if (m_lspModelInstance[i])
					m_lspModelInstance[i]->Create(pModel, nullptr, nullptr);
			}
			// Scrub and events are shared by the slots, so a new model in any one slot restarts
			// them all. The state byte cleared here is read again below when its bit is set.
			m_ScrubCurrent = 0.0f;
			m_ScrubRate = 0.0f;
			m_ScrubTarget = 0.0f;
			m_EventCursor = -1.0f;
			m_LastEventTime = 0.0f;
			m_LastSeqToken = -1;
			m_bEventsShow = 1;
			m_State = 0;
		}
		m_iAttachPoint[i] = GetU8(_Cursor);
	}
	if (Mask & PACK_STATE)
		m_State = GetU8(_Cursor);
	if (Mask & PACK_ROTTRACK)
		m_iAttachRotTrack = GetU8(_Cursor);
	if (Mask & PACK_ROTTRACK_BACK)
		m_iAttachRotTrack_Back = GetU8(_Cursor);
	if (Mask & PACK_ANGLES)
		m_AttachAngles.Unpack32(GetU32(_Cursor), 1.0f);
	if (Mask & PACK_ANGLES_BACK)
		m_AttachAngles_Back.Unpack32(GetU32(_Cursor), 1.0f);
	m_EntryFlags = GetU8(_Cursor);
	if (m_EntryFlags & 1)
	{
		m_liEntryHandle[0] = int16(GetU16(_Cursor));
		// A fading entry starts from weight 0, because DoSkelAnim lets an entry fade in only while
		// its stored weight is below 1.
		if (m_EntryFlags & 16)
			m_lEntryWeight[0] = 0.0f;
	}
	if (m_EntryFlags & 4)
		m_lEntryStartTime[0] = GetF32(_Cursor);
	if (m_EntryFlags & 2)
	{
		m_liEntryHandle[1] = int16(GetU16(_Cursor));
		if (m_EntryFlags & 32)
			m_lEntryWeight[1] = 0.0f;
	}
	if (m_EntryFlags & 8)
		m_lEntryStartTime[1] = GetF32(_Cursor);
}

// Show values, scrub, weights, instances and the current entry are left out, so a change in those
// alone does not make two records differ. Floats are compared exactly.
bool CAutoVar_AttachModel::operator==(const CAutoVar_AttachModel& _Other) const
{
	for (int i = 0; i < NUMSLOTS; i++)
		if (m_iModel[i] != _Other.m_iModel[i] || m_iAttachPoint[i] != _Other.m_iAttachPoint[i])
			return false;
	if (m_State != _Other.m_State || m_iAttachRotTrack != _Other.m_iAttachRotTrack ||
		m_iAttachRotTrack_Back != _Other.m_iAttachRotTrack_Back || m_EntryFlags != _Other.m_EntryFlags)
		return false;
	for (int i = 0; i < 3; i++)
		if (m_AttachAngles[i] != _Other.m_AttachAngles[i] || m_AttachAngles_Back[i] != _Other.m_AttachAngles_Back[i])
			return false;
	for (int i = 0; i < 2; i++)
		if (m_liEntryHandle[i] != _Other.m_liEntryHandle[i] || m_lEntryStartTime[i] != _Other.m_lEntryStartTime[i])
			return false;
	return true;
}

// ---------------------------------------------------------------------------------
// Animation
// ---------------------------------------------------------------------------------
bool CAutoVar_AttachModel::DoSkelAnim(CXR_AnimStateRec* _pAnimState, const CMat4Dfp32* _pMatrix, CWorld_PhysState* _pWorld,
	fp32 _Time)
{
	if (!_pAnimState)
	{
		ConsoleWrite("CAutoVar_AttachModel::DoSkelAnim() - Invalid data pointer (pAnimState == NULL).");
		return false;
	}
	if (!_pMatrix)
	{
		ConsoleWrite("CAutoVar_AttachModel::DoSkelAnim() - Invalid data pointer (pMatrix == NULL).");
		return false;
	}
	CMapData* pMapData = _pWorld ? _pWorld->GetMapData() : nullptr;
	CXR_Model* pModel = (pMapData && m_iModel[0] > 0) ? pMapData->GetResource_Model(m_iModel[0]) : nullptr;
	if (!pModel)
		return false;
	CXR_Skeleton* pSkel = pModel->GetSkeleton();
	// A model without a skeleton has nothing to pose, so this is a success and the state keeps
	// what the caller put there.
	if (!pSkel)
		return true;

	// Made on first use through the object manager and kept for later calls; Create below fits it
	// to the node count of the current model on each call.
	if (!m_spSkeletonInstance)
	{
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_SkeletonInstance");
		m_spSkeletonInstance = dynamic_cast<CXR_SkeletonInstance*>(spObj.Get());
		if (!m_spSkeletonInstance)
			return false;
	}
	_pAnimState->m_pSkeletonInst = m_spSkeletonInstance;
	m_spSkeletonInstance->Create(pSkel->m_lNodes.Len());

	// Entry 1 first, then entry 0; each takes what weight the ones before left.
	CXR_AnimLayer lLayers[2];
	int nLayers = 0;
	fp32 S = 0.0f;
	for (int iEntry = 1; iEntry >= 0; iEntry--)
	{
		CXR_Anim_SequenceData* pSeq = nullptr;
		if (m_liEntryHandle[iEntry] != -1)
		{
			// Entries hold a handle, not a pointer, so the sequence is asked for anew on each
			// evaluation. Without a game object the entry has no sequence and is skipped.
			const int iGame = _pWorld->Object_FindGameControl();
			CWObject_Message Msg(OBJMSG_GAME_GETANIMSEQUENCE, m_liEntryHandle[iEntry]);
			if (iGame >= 0)
				pSeq = reinterpret_cast<CXR_Anim_SequenceData*>(_pWorld->Phys_Message_SendToObject(Msg, iGame));
		}
		const fp32 t = _Time - m_lEntryStartTime[iEntry];
		// A negative t means that the entry's start time is still ahead.
		if (!pSeq || t < 0.0f)
			continue;
		const fp32 L = pSeq->GetDuration();
		const bool bFade = (m_EntryFlags & (16 << iEntry)) != 0;
		fp32 w;
		// An entry without fade takes all the weight that is left. A fading one rises by 5 per
		// second, so a full fade takes 0.2 s, and falls at the same rate past its end. With entry
		// 1 fading in at t = 0.1, its weight is 0.5 and an unfaded entry 0 gets the other 0.5.
		if (!bFade)
			w = 1.0f - S;
		else if (t <= L && m_lEntryWeight[iEntry] < 1.0f)
			w = std::min(1.0f, t * 5.0f - S);
		else
			w = std::max(0.0f, 1.0f - (t - L) * 5.0f - S);
		// Stored because the next call reads it to choose between the rising and the falling
		// branch.
		m_lEntryWeight[iEntry] = w;
		S += w;
		// A fading entry stays in the mix past its end until its weight is gone; the min holds it
		// on the last frame meanwhile.
		if (t <= L || (bFade && w > 0.0f))
			lLayers[nLayers++].Create(pSeq, std::min(t, L), 1.0f, w, 0, 0);
	}

	// Nothing was evaluated into the instance in this call, so the state must not point at it.
	// This still counts as success.
	if (!nLayers)
	{
		_pAnimState->m_pSkeletonInst = nullptr;
		return true;
	}
	CMat4Dfp32 Base = *_pMatrix;
	pSkel->EvalAnim(lLayers, nLayers, m_spSkeletonInstance, Base, 0);
	return true;
}

bool CAutoVar_AttachModel::GetAnimState(CMapData* _pMapData, CWorld_PhysState* _pWorld, fp32 _Time,
	CXR_AnimStateRec& _State, const CXR_SkeletonInstance* _pSkelInst, CXR_Skeleton* _pSkel, CXR_Model*& _pModel,
	CMat4Dfp32& _Mat, bool _bAnimateSkeleton)
{
	// Written before the checks, so a caller that gets false may still find a model here; it is
	// null only when the model itself is missing.
	_pModel = (_pMapData && m_iModel[0] > 0) ? _pMapData->GetResource_Model(m_iModel[0]) : nullptr;
	if (!_pModel)
		return false;
	// Track, point and angles come through the virtual getters, so a derived class can move the
	// item without replacing this method. _State is not touched until the matrix is known.
	if (!GetAttachMatrix(_pSkelInst, _pSkel, _pModel, GetRotTrack(), GetAttachPoint(), GetAttachAngles(), _Mat))
		return false;
	_State.Clear();
	SetStateTimes(*this, _pModel, _Time, _State);
	_State.m_AnimAttr0 = fp32(m_ShowValue[0]);
	_State.m_spModelInstance = m_lspModelInstance[0];
	// The result is not used: an item whose skeleton cannot be posed is still reported as
	// drawable.
	if (_bAnimateSkeleton)
		DoSkelAnim(&_State, &_Mat, _pWorld, _Time);
	return true;
}

void CAutoVar_AttachModel::RenderSubModels(CMapData* _pMapData, CXR_Engine* _pEngine, const CMat4Dfp32& _Mat, fp32 _Time,
	int _Value)
{
	if (!_pMapData || !_pEngine)
		return;
	CXR_Model* pMain = (m_iModel[0] > 0) ? _pMapData->GetResource_Model(m_iModel[0]) : nullptr;
	const CVec3Dfp32 Angles = GetAttachAngles();
	// Starts at 2 because slot 1 carries the back attach point, not a sub-model.
	for (int i = 2; i < NUMSLOTS; i++)
	{
		CXR_Model* pModel = (m_iModel[i] > 0) ? _pMapData->GetResource_Model(m_iModel[i]) : nullptr;
		if (!pModel)
			continue;
		CXR_AnimStateRec State;
		State.Clear();
		SetStateTimes(*this, pModel, _Time, State);
		State.m_pSkeleton = pMain ? pMain->GetSkeleton() : nullptr;
		State.m_Data[3] = 0x203;
		// Unlike the main model, which gets its show value in this attribute, sub-models get
		// angles here and their show value, cut to 16 bits, in m_Anim0.
		State.m_AnimAttr0 = Angles[1];
		State.m_AnimAttr1 = Angles[2];
		State.m_spModelInstance = m_lspModelInstance[i];
		State.m_Anim0 = int16(m_ShowValue[i]);
		State.m_Anim1 = int16(_Value);
		_pEngine->Render_AddModel(pModel, _Mat, &State);
	}
}

void CAutoVar_AttachModel::Render(CMapData* _pMapData, CWorld_PhysState* _pWorld, CXR_Engine* _pEngine, fp32 _Time,
	const CXR_SkeletonInstance* _pSkelInst, CXR_Skeleton* _pSkel)
{
	if (!_pEngine)
		return;
	CXR_AnimStateRec State;
	CXR_Model* pModel = nullptr;
	CMat4Dfp32 Mat;
	// A failure here skips the sub-models as well, since Mat would hold no valid placement for
	// them.
	if (!GetAnimState(_pMapData, _pWorld, _Time, State, _pSkelInst, _pSkel, pModel, Mat, true))
		return;
	_pEngine->Render_AddModel(pModel, Mat, &State);
	RenderSubModels(_pMapData, _pEngine, Mat, _Time, -1);
}

void CAutoVar_AttachModel::RefreshModelInstances(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, int _Tick)
{
	MRTC_ProfileScope Scope("CAutoVar_AttachModel::RefreshModelInstances", "CHARACTER");
	CMapData* pMapData = _pWorld ? _pWorld->GetMapData() : nullptr;
	if (!pMapData || !_pObj)
		return;
	// The matrix is worked out when the first instance needs it, so a tick in which none needs a
	// refresh sends no message to the holder.
	bool bHaveMatrix = false;
	CMat4Dfp32 Mat;
	for (int i = 0; i < NUMSLOTS; i++)
	{
		CXR_ModelInstance* pInst = m_lspModelInstance[i];
		if (!pInst)
			continue;
		CXR_Model* pModel = (m_iModel[i] > 0) ? pMapData->GetResource_Model(m_iModel[i]) : nullptr;
		if (!pInst->NeedRefresh(pModel, _pObj, _pWorld))
		{
			pInst->OnNoRefresh(pModel, _pObj, _pWorld);
			continue;
		}
		if (!bHaveMatrix)
		{
			CXR_AnimStateRec Holder;
			CWObject_Message Msg(OBJSYSMSG_GETANIMSTATE);
			Msg.m_pData = &Holder;
			Msg.m_DataSize = int32(sizeof(Holder));
			// Returning here ends the whole pass: the slots after this one get neither hook in
			// this tick.
			if (!_pWorld->Phys_Message_SendToObject(Msg, _pObj->m_iObject) || !Holder.m_pSkeletonInst)
				return;
			CXR_Model* pHolderModel = pMapData->GetResource_Model(_pObj->m_iModel[0]);
			CXR_Skeleton* pHolderSkel = pHolderModel ? pHolderModel->GetSkeleton() : nullptr;
			CXR_Model* pMain = (m_iModel[0] > 0) ? pMapData->GetResource_Model(m_iModel[0]) : nullptr;
			if (!GetAttachMatrix(Holder.m_pSkeletonInst, pHolderSkel, pMain, GetRotTrack(), GetAttachPoint(),
					GetAttachAngles(), Mat))
				return;
			bHaveMatrix = true;
		}
		pInst->OnRefresh(_pObj, _pWorld, _Tick, &Mat, 1, m_ShowValue[i]);
	}
}

void CAutoVar_AttachModel::Refresh(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, int _Tick)
{
	// Comes first so that the scrub moves on even when the refresh below returns early for lack of
	// a world, map data or holder.
	AdvanceScrub();
	RefreshModelInstances(_pObj, _pWorld, _Tick);
}

int32 CAutoVar_AttachModel::OnAnimEvents(int _iHand, CXR_Anim_SequenceData* _pSeq, int32 _SeqToken, fp32 _Time)
{
	if (!m_iModel[0] || !_pSeq)
		return -1;
	// Small steps back in time keep the cursor, so that events already taken do not fire twice.
	// After a last time of 2.0, a call at 1.8 goes on as before, while one at 1.5 starts again
	// from 0.
	if (_SeqToken != m_LastSeqToken || m_LastEventTime - _Time > 0.3f)
	{
		m_EventCursor = 0.0f;
		m_LastSeqToken = _SeqToken;
	}
	m_LastEventTime = _Time;

	int32 Result = -1;
	// Kind, value, duration and second field are the event's first four parameters.
	for (int n = 0; n < 60; n++)
	{
		// The loop ends when no key is left up to _Time, or after 60 keys, which bounds the work
		// of a single call.
		const CXR_Anim_DataKey* pKey = _pSeq->GetEvents(m_EventCursor, _Time, 0x1E);
		if (!pKey)
			break;
		const int Kind = pKey->m_Params[0];
		const int Value = pKey->m_Params[1];
		if (m_bEventsShow)
		{
			// Kind 10 carries the show value itself, kind 1 stands for 1 and kind 2 for 0. The
			// value goes to all six slots alike.
			const int Show = (Kind == 10) ? Value : (Kind == 1) ? 1 : (Kind == 2) ? 0 : -1;
			if (Kind == 10 || Kind == 1 || Kind == 2)
				for (int i = 0; i < NUMSLOTS; i++)
					m_ShowValue[i] = Show;
		}
		// Hand 0 reacts to kind 3 and hand 1 to kind 4. A value of 100 with duration 1, starting
		// from 0, gives a rate of 5 per tick and reaches 99.999 after 20 ticks.
		if (Kind == _iHand + 3)
			SetScrubTarget(fp32(Value), fp32(pKey->m_Params[2]));
		// Later keys overwrite earlier ones, and a 0 does not erase a result already found.
		if (pKey->m_Params[3] != 0)
			Result = pKey->m_Params[3];
	}
	return Result;
}

void CAutoVar_AttachModel::Replay(int _iHand, CXR_Anim_SequenceData* _pSeq, fp32 _Time)
{
	m_ScrubCurrent = 0.0f;
	m_ScrubRate = 0.0f;
	m_ScrubTarget = 0.0f;
	m_EventCursor = -1.0f;
	// The loop below passes token 0, which differs from -1, so its first event call starts the
	// cursor at 0.
	m_LastSeqToken = -1;
	m_LastEventTime = 0.0f;
	m_bEventsShow = 1;
	m_State = 0;
	// A time that is no number, or beyond an hour of ticks, is no replay the record can
	// have seen: the restart alone is kept.
	if (!std::isfinite(_Time) || _Time > 3600.0f)
		return;
	for (int i = 0;; i++)
	{
		// Computed from i rather than summed up, so rounding errors do not build up. The tolerance
		// lets the tick that falls on _Time run: 0.15 plays ticks 0 to 3, and 0.12 plays 0 to 2. A
		// negative time plays none.
		const fp32 t = fp32(i) * 0.05f;
		if (t > _Time + 0.0001f)
			break;
		// The scrub moves before the events are taken, so a target set by an event at this tick
		// begins to act on the next one.
		AdvanceScrub();
		OnAnimEvents(_iHand, _pSeq, 0, t);
	}
}
