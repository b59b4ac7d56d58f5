// The position histories of trails and emitters.
#include "ModelHistory.h"

#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"
#include "WObjCore.h"
#include "XRCustomModel.h"

void ModelHistory_CreateMatrix(const CQuatfp32& _Rot, const CVec3Dfp32& _Pos, CMat4Dfp32& _Mat)
{
	// The unit matrix supplies the elements that neither the rotation nor the translation row
	// sets.
	_Mat.Unit();
	_Rot.CreateMatrix3x3(_Mat);
	_Mat.SetRow(3, _Pos);
}

// Grows the box by one point. While the empty flag is set the point replaces both corners, so code
// that wants a fresh box just sets the flag and need not clear the old corners.
template <class TEntry, int TNumEntries>
void TModelHistoryState<TEntry, TNumEntries>::ExpandBoundPoint(const CVec3Dfp32& _p)
{
	if (m_bBoundEmpty)
	{
		m_BoundMin = m_BoundMax = _p;
		m_bBoundEmpty = 0;
		return;
	}
	for (int i = 0; i < 3; i++)
	{
		if (_p.k[i] < m_BoundMin.k[i])
			m_BoundMin.k[i] = _p.k[i];
		if (_p.k[i] > m_BoundMax.k[i])
			m_BoundMax.k[i] = _p.k[i];
	}
}

// Detects time running backwards. A sample slightly older than the newest entry is tolerated: with
// the newest at 5.0, a sample at 4.85 is kept and one at 4.7 resets. A sample before the oldest
// entry resets even inside that tolerance, and so does a ring whose end times are out of order,
// since the searches rely on ordered times.
template <class TEntry, int TNumEntries>
bool TModelHistoryState<TEntry, TNumEntries>::NeedsReset(fp32 _Time) const
{
	if (m_nEntries > 1 && _Time < m_lEntries[m_iOldest].m_Time)
		return true;
	if (m_nEntries > 1 && m_lEntries[m_iOldest].m_Time > m_lEntries[m_iNewest].m_Time)
		return true;
	return m_nEntries >= 1 && _Time < m_lEntries[m_iNewest].m_Time - 0.2f;
}

// Compares positions exactly and ignores rotations, so an owner turning on the spot counts as
// stationary. Fewer than two entries count as stationary too.
template <class TEntry, int TNumEntries>
bool TModelHistoryState<TEntry, TNumEntries>::IsStationary() const
{
	if (m_nEntries < 2)
		return true;
	const CVec3Dfp32& p = m_lEntries[m_iNewest].m_Pos;
	for (int n = 1; n < m_nEntries; n++)
		if (m_lEntries[Wrap(m_iNewest - n)].m_Pos != p)
			return false;
	return true;
}

template <class TEntry, int TNumEntries>
void TModelHistoryState<TEntry, TNumEntries>::CopyState(const TModelHistoryState& _Other)
{
	m_HistoryStep = _Other.m_HistoryStep;
	m_SecondValue = _Other.m_SecondValue;
	// Every slot is copied, used or not, so the newest and oldest indices mean the same in the
	// copy.
	for (int i = 0; i < MAXENTRIES; i++)
		m_lEntries[i] = _Other.m_lEntries[i];
	m_iNewest = _Other.m_iNewest;
	m_iOldest = _Other.m_iOldest;
	m_nEntries = _Other.m_nEntries;
	m_BoundMin = _Other.m_BoundMin;
	m_BoundMax = _Other.m_BoundMax;
	m_bBoundEmpty = _Other.m_bBoundEmpty;
	m_bGrowOnly = _Other.m_bGrowOnly;
}

// The member templates are defined in this source file, so a ring with another entry type or size
// needs its own instantiation here to link.
template class TModelHistoryState<CModelHistoryEntry, 20>;
template class TModelHistoryState<CModelHistory2Entry, 32>;
template class TModelHistoryState<CModelHistory3Entry, 32>;

namespace
{
// An entry's pose: the matrix's translation and its rotation.
void SamplePose(const CMat4Dfp32& _Mat, CVec3Dfp32& _Pos, CQuatfp32& _Rot)
{
	_Pos = _Mat.GetRow(3);
	_Rot.CreateFromMatrix(_Mat);
}

// A new history of the same class with this one's step and second value (grow-only
// off), then the state copied over.
template <class THistory>
TPtr<CXR_ModelInstance> DuplicateHistory(const THistory& _History)
{
	// The false is provisional: CopyFrom overwrites it with the source's grow-only flag through
	// CopyState.
	TPtr<THistory> spCopy = new THistory(_History.m_HistoryStep, _History.m_SecondValue, false);
	spCopy->CopyFrom(_History);
	return TPtr<CXR_ModelInstance>(spCopy.Get());
}

// The history spline between entries b and c = b + 1 at s: positions through
// Spline_Point4 and rotations through QuaternionSpline, with control points before b
// and after c taken from the ring or, at its ends, mirrored.
template <class THistory>
void HistorySpline(const THistory& _H, int _b, int _c, fp32 _s, CVec3Dfp32& _Pos, CQuatfp32& _Rot)
{
	const CVec3Dfp32& Pb = _H.m_lEntries[_b].m_Pos;
	const CVec3Dfp32& Pc = _H.m_lEntries[_c].m_Pos;
	const CQuatfp32& Rb = _H.m_lEntries[_b].m_Rot;
	const CQuatfp32& Rc = _H.m_lEntries[_c].m_Rot;

	// The control point after c starts as b mirrored through c. Where a real entry d follows, the
	// point moves 80% of the way to it: for b = 0, c = 1 and d = 3 on one axis it goes from 2 to
	// 2.8. Rotations follow the same scheme, with a Lerp factor of 2 doing the mirroring.
	CVec3Dfp32 F = Pc * 2.0f - Pb;
	CQuatfp32 RF;
	Rb.Lerp(Rc, 2.0f, RF);
	// In a full ring the slot after the newest holds the oldest entry, so being stored is not
	// enough; c must also not be the newest.
	const int d = _H.Wrap(_c + 1);
	if (_c != _H.m_iNewest && _H.IsStored(d))
	{
		F.Lerp(_H.m_lEntries[d].m_Pos, 0.8f, F);
		RF.Lerp(_H.m_lEntries[d].m_Rot, 0.8f, RF);
	}

	CVec3Dfp32 N;
	CQuatfp32 RN;
	// The slot before the oldest entry does not precede it in time, so the point is mirrored there
	// instead of read.
	if (_b != _H.m_iOldest)
	{
		const int a = _H.Wrap(_b - 1);
		N = _H.m_lEntries[a].m_Pos;
		RN = _H.m_lEntries[a].m_Rot;
	}
	else
	{
		N = Pb * 2.0f - Pc;
		Rc.Lerp(Rb, 2.0f, RN);
	}
	_Pos = Spline_Point4(N, Pb, Pc, F, _s);
	QuaternionSpline(&RN, &Rb, &Rc, &RF, &_Rot, _s, 1.0f, 1.0f, 1.0f, 1.0f, 1);
}

// The entry before _Time walking back from the one before the newest, staying inside
// the stored entries.
template <class THistory>
int WalkBack(const THistory& _H, fp32 _Time)
{
	// Needs at least two entries. The loop takes at most m_nEntries - 2 steps, which ends on the
	// oldest entry: with five entries it starts one behind the newest and can go back three more.
	// The entry after the result is therefore stored as well.
	int b = _H.Wrap(_H.m_iNewest - 1);
	for (int n = 0; n < _H.m_nEntries - 2 && _Time < _H.m_lEntries[b].m_Time; n++)
		b = _H.Wrap(b - 1);
	return b;
}

// Whether an instance's OnRefresh call is one to act on: the refresh flag set, a matrix
// given and an owner that is a world object (_pOwner points at a CReferenceCount).
bool IsWorldObjectRefresh(void* _pOwner, const CMat4Dfp32* _pMatrix, int _RefreshFlag)
{
	if (!_pOwner || !_pMatrix || !_RefreshFlag)
		return false;
	// A dynamic_cast cannot start from a void pointer, so the pointer first becomes the
	// CReferenceCount it was passed as.
	return dynamic_cast<CWObject_CoreData*>(static_cast<CReferenceCount*>(_pOwner)) != nullptr;
}

// A history's refresh from a world object: the owner's matrix at tick x 0.05 s, both
// through the model's per-instance time hook when there is a model, into AddEntry
// (seeded).
template <class THistory>
void RefreshHistory(THistory& _H, void* _pOwner, int _Tick, const CMat4Dfp32* _pMatrix, int _RefreshFlag,
	int _UserValue)
{
	if (!IsWorldObjectRefresh(_pOwner, _pMatrix, _RefreshFlag))
		return;
	// Tick 40 becomes 2.0 seconds. Time and matrix are local copies because the model's hook may
	// change them, and the caller's matrix is const.
	fp32 Time = fp32(_Tick) * 0.05f;
	CMat4Dfp32 Mat = *_pMatrix;
	if (_H.m_pModel)
		_H.m_pModel->AdjustTransform(Mat, Time);
	_H.AddEntry(Mat, Time, _UserValue, true);
}

fp32 SpanFraction(fp32 _Time, fp32 _t0, fp32 _t1)
{
	const fp32 Span = _t1 - _t0;
	// Neighbouring entries can share one time, as CModelHistory2::AddEntry leaves them when it
	// moves to a new slot; the fraction 0 then picks the earlier entry and avoids a division by
	// zero.
	return (Span > 0.0f) ? (_Time - _t0) / Span : 0.0f;
}
} // namespace

// ---------------------------------------------------------------------------------
// CModelHistory
// ---------------------------------------------------------------------------------
CModelHistoryEntry::CModelHistoryEntry()
	: m_Pos(0.0f, 0.0f, 0.0f), m_Rot(0.0f, 0.0f, 0.0f, 1.0f), m_Time(0.0f), m_Distance(0.0f), m_UserValue(0)
{
}

CModelHistory::CModelHistory(fp32 _HistoryStep, fp32 _SecondValue, bool _bGrowOnly)
	: TModelHistoryState<CModelHistoryEntry, 20>(_HistoryStep, _SecondValue, _bGrowOnly), m_Reserved(0), m_pModel(nullptr),
	  m_ModelBoxMin(0.0f, 0.0f, 0.0f), m_ModelBoxMax(0.0f, 0.0f, 0.0f), m_bModelBoxValid(0)
{
}

void CModelHistory::Create(CXR_Model* _pModel, void*, void*)
{
	// A model of another class leaves the pointer null; refreshes still work then, but without the
	// model's time hook.
	m_pModel = dynamic_cast<CXR_Model_Custom*>(_pModel);
	if (!m_pModel)
		ConsoleWrite("CModelHistory::Create() - Invalid CustomModel!");
}

void CModelHistory::OnRefresh(void* _pOwner, void*, int _Tick, const CMat4Dfp32* _pMatrix, int _RefreshFlag,
	int _UserValue)
{
	MRTC_ProfileScope Scope("CModelHistory::OnRefresh");
	RefreshHistory(*this, _pOwner, _Tick, _pMatrix, _RefreshFlag, _UserValue);
}

bool CModelHistory::NeedRefresh(CXR_Model*, void*, void*)
{
	return true;
}

TPtr<CXR_ModelInstance> CModelHistory::Duplicate() const
{
	return DuplicateHistory(*this);
}

void CModelHistory::CopyFrom(const CXR_ModelInstance& _Other)
{
	// A source of another class, or the history itself, leaves everything as it is.
	const CModelHistory* pOther = dynamic_cast<const CModelHistory*>(&_Other);
	if (!pOther || pOther == this)
		return;
	CopyState(*pOther);
	m_pModel = pOther->m_pModel;
	m_ModelBoxMin = pOther->m_ModelBoxMin;
	m_ModelBoxMax = pOther->m_ModelBoxMax;
	m_bModelBoxValid = pOther->m_bModelBoxValid;
}

void CModelHistory::RebuildBound()
{
	m_bBoundEmpty = 1;
	for (int n = 0; n < m_nEntries; n++)
		ExpandBound(m_lEntries[Wrap(m_iNewest - n)]);
}

// The newest entry is live: each sample overwrites it until it lies more than one history step
// after the entry before it, and then a new slot is opened. With a step of 0.12 and samples at 0,
// 0.05, 0.10 and 0.15, the sample at 0.10 replaces the one at 0.05, and 0.15 opens a slot, leaving
// entries at 0, 0.10 and 0.15.
void CModelHistory::AddEntry(const CMat4Dfp32& _Mat, fp32 _Time, int32 _UserValue, bool _bSeed)
{
	if (NeedsReset(_Time))
		Reset();
	// A history that starts late first gets the same pose at time 0, so queries between 0 and the
	// first sample find an entry. The inner call passes time 0 and no seeding, so it does not
	// recurse again.
	if (m_nEntries == 0 && _Time > 0.0f && _bSeed)
		AddEntry(_Mat, 0.0f, _UserValue, false);

	CVec3Dfp32 Pos;
	CQuatfp32 Rot;
	SamplePose(_Mat, Pos, Rot);

	// The first two samples are stored whatever their spacing, because the step test below needs
	// an entry before the live one.
	if (m_nEntries < 2)
	{
		m_iNewest = Wrap(m_iNewest + 1);
		m_nEntries++;
		CModelHistoryEntry& E = m_lEntries[m_iNewest];
		E.m_Pos = Pos;
		E.m_Rot = Rot;
		E.m_Time = _Time;
		E.m_Distance = 0.0f;
		E.m_UserValue = _UserValue;
		ExpandBound(E);
		UpdateOldest();
		return;
	}

	const int p = Wrap(m_iNewest - 1);
	if (_Time - m_lEntries[p].m_Time > m_HistoryStep)
	{
		m_iNewest = Wrap(m_iNewest + 1);
		if (m_nEntries < MAXENTRIES)
			m_nEntries++;
		else
			m_bBoundEmpty = 1; // the oldest entry drops out
		UpdateOldest();
	}
	CModelHistoryEntry& E = m_lEntries[m_iNewest];
	E.m_Pos = Pos;
	E.m_Rot = Rot;
	E.m_Time = _Time;
	E.m_Distance = (Pos - m_lEntries[p].m_Pos).Length();
	E.m_UserValue = _UserValue;

	// Handled after the live entry has been written, so that a rebuild of the box takes in the new
	// pose and not the dropped one still in the slot.
	if (m_bBoundEmpty)
	{
		if (m_bGrowOnly)
			ExpandBound(m_lEntries[m_iOldest]);
		else
			RebuildBound();
	}
	ExpandBound(E);
}

bool CModelHistory::GetMatrix(fp32 _Time, CMat4Dfp32& _Mat, fp32& _Distance, int32& _UserValue, int _Mode) const
{
	if (m_nEntries == 0)
		return false;
	const CModelHistoryEntry& Newest = m_lEntries[m_iNewest];
	const CModelHistoryEntry& Oldest = m_lEntries[m_iOldest];
	// Times outside the stored range are refused, not extrapolated.
	if (_Time > Newest.m_Time || _Time < Oldest.m_Time)
		return false;
	if (_Time == Newest.m_Time || _Time == Oldest.m_Time)
	{
		// An exact hit on an end time fills the matrix alone; _Distance and _UserValue keep what
		// the caller put in them.
		const CModelHistoryEntry& E = (_Time == Newest.m_Time) ? Newest : Oldest;
		ModelHistory_CreateMatrix(E.m_Rot, E.m_Pos, _Mat);
		return true;
	}

	// Strictly between the oldest and the newest time: at least two entries.
	const int b = WalkBack(*this, _Time);
	const int c = Wrap(b + 1);
	const CModelHistoryEntry& B = m_lEntries[b];
	const CModelHistoryEntry& C = m_lEntries[c];
	const fp32 s = SpanFraction(_Time, B.m_Time, C.m_Time);
	CVec3Dfp32 Pos;
	CQuatfp32 Rot;
	// The spline needs a third entry to differ from a line, so with two entries every mode
	// interpolates linearly. With more entries, modes other than 0 and 1 fail.
	if (_Mode == 0 || m_nEntries <= 2)
	{
		B.m_Pos.Lerp(C.m_Pos, s, Pos);
		B.m_Rot.Lerp(C.m_Rot, s, Rot);
	}
	else if (_Mode == 1)
		HistorySpline(*this, b, c, s, Pos, Rot);
	else
		return false;
	ModelHistory_CreateMatrix(Rot, Pos, _Mat);
	_Distance = B.m_Distance + (C.m_Distance - B.m_Distance) * s;
	// The user value is not blended; the earlier entry's value holds for the whole segment.
	_UserValue = B.m_UserValue;
	return true;
}

// ---------------------------------------------------------------------------------
// CModelData and the 32-entry rings
// ---------------------------------------------------------------------------------
CModelData::CModelData() : m_pModel(nullptr), m_Flag(0), m_bHasData(0)
{
	m_Matrix.Unit();
	m_InvMatrix.Unit();
}

void CModelData::Create(CXR_Model* _pModel, void*, void*)
{
	// A null model keeps the one set before, while a model of another class clears it; the message
	// appears when no usable model remains.
	if (_pModel)
		m_pModel = dynamic_cast<CXR_Model_Custom*>(_pModel);
	if (!m_pModel)
		ConsoleWriteL("Create() - Invalid CustomModel!");
}

void CModelData::OnRefresh(void* _pOwner, void*, int, const CMat4Dfp32* _pMatrix, int _RefreshFlag, int)
{
	if (!IsWorldObjectRefresh(_pOwner, _pMatrix, _RefreshFlag))
		return;
	// Stores the inverse alone and leaves m_Matrix as it was.
	_pMatrix->InverseOrthogonal(m_InvMatrix);
	m_bHasData = 1;
}

TPtr<CXR_ModelInstance> CModelData::Duplicate() const
{
	TPtr<CModelData> spCopy = new CModelData;
	spCopy->CopyFrom(*this);
	return TPtr<CXR_ModelInstance>(spCopy.Get());
}

void CModelData::CopyFrom(const CXR_ModelInstance& _Other)
{
	const CModelData* pOther = dynamic_cast<const CModelData*>(&_Other);
	if (!pOther || pOther == this)
		return;
	m_pModel = pOther->m_pModel;
	m_Matrix = pOther->m_Matrix;
	m_InvMatrix = pOther->m_InvMatrix;
	m_Flag = pOther->m_Flag;
	m_bHasData = pOther->m_bHasData;
}

CModelHistory2Entry::CModelHistory2Entry()
	: m_Pos(0.0f, 0.0f, 0.0f), m_Rot(0.0f, 0.0f, 0.0f, 1.0f), m_Time(0.0f), m_Velocity(0.0f, 0.0f, 0.0f), m_UserValue(0)
{
}

template <class TEntry>
TModelHistoryRing<TEntry>::TModelHistoryRing(fp32 _HistoryStep, fp32 _SecondValue, bool _bGrowOnly)
	: CState(_HistoryStep, _SecondValue, _bGrowOnly), m_iLastNewest(-1), m_nUnchanged(0)
{
}

// Takes the entry's position through _Mat before growing the box. The callers pass m_InvMatrix, so
// the point is expressed relative to the owner's pose at the current sample.
template <class TEntry>
void TModelHistoryRing<TEntry>::ExpandBound(const TEntry& _Entry, const CMat4Dfp32& _Mat)
{
	CVec3Dfp32 p;
	_Entry.m_Pos.MultiplyMatrix(_Mat, p);
	this->ExpandBoundPoint(p);
}

template <class TEntry>
void TModelHistoryRing<TEntry>::RebuildBound(const CMat4Dfp32& _Mat)
{
	m_bBoundEmpty = 1;
	for (int n = 0; n < m_nEntries; n++)
		ExpandBound(m_lEntries[Wrap(m_iNewest - n)], _Mat);
}

template <class TEntry>
void TModelHistoryRing<TEntry>::Reset()
{
	this->ResetRing();
	// The tracking of unchanged poses has to restart with the ring; an old count of 32 or more
	// would make the getters answer from the newest entry at any time.
	m_iLastNewest = -1;
	m_nUnchanged = 0;
}

template <class TEntry>
void TModelHistoryRing<TEntry>::CopyFrom(const CXR_ModelInstance& _Other)
{
	// The base data comes from any CModelData, the ring just from one with the same entry type.
	// The unchanged count is not taken over, so a new duplicate has to see the pose stay put for
	// itself before its getters take their shortcut.
	CModelData::CopyFrom(_Other);
	const TModelHistoryRing* pOther = dynamic_cast<const TModelHistoryRing*>(&_Other);
	if (!pOther || pOther == this)
		return;
	this->CopyState(*pOther);
}

// Must run before anything in the same sample touches the box, because ExpandBound and
// RebuildBound work with the inverse stored here.
template <class TEntry>
void TModelHistoryRing<TEntry>::SampleOwner(const CMat4Dfp32& _Mat, CVec3Dfp32& _Pos, CQuatfp32& _Rot)
{
	_Mat.InverseOrthogonal(m_InvMatrix);
	m_bHasData = 1;
	SamplePose(_Mat, _Pos, _Rot);
}

template <class TEntry>
void TModelHistoryRing<TEntry>::CheckReset(fp32 _Time)
{
	if (this->NeedsReset(_Time))
		Reset();
}

// Stores one of the first two entries, with zero velocity. The caller follows with FinishEntry,
// which updates the box and the unchanged count.
template <class TEntry>
void TModelHistoryRing<TEntry>::AddFirstEntries(const CVec3Dfp32& _Pos, const CQuatfp32& _Rot, fp32 _Time,
	int32 _UserValue)
{
	m_iNewest = Wrap(m_iNewest + 1);
	m_nEntries++;
	TEntry& E = m_lEntries[m_iNewest];
	E.m_Pos = _Pos;
	E.m_Rot = _Rot;
	E.m_Time = _Time;
	E.m_Velocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	E.m_UserValue = _UserValue;
	ExpandBound(E, m_InvMatrix);
	UpdateOldest();
}

// Closes every sample: brings the box up to date, then counts how many slot changes in a row kept
// the pose. A sample that overwrites the live slot again leaves the count alone.
template <class TEntry>
void TModelHistoryRing<TEntry>::FinishEntry()
{
	if (m_bBoundEmpty)
	{
		if (m_bGrowOnly)
			ExpandBound(m_lEntries[m_iOldest], m_InvMatrix);
		else
			RebuildBound(m_InvMatrix);
	}
	ExpandBound(m_lEntries[m_iNewest], m_InvMatrix);

	if (m_iNewest != m_iLastNewest && m_iLastNewest != -1)
	{
		const TEntry& a = m_lEntries[m_iNewest];
		const TEntry& b = m_lEntries[m_iLastNewest];
		// The comparison is exact, and a quaternion with all signs flipped counts as a change
		// although it is the same rotation.
		const bool bSame = a.m_Pos == b.m_Pos && a.m_Rot.x == b.m_Rot.x && a.m_Rot.y == b.m_Rot.y &&
						   a.m_Rot.z == b.m_Rot.z && a.m_Rot.w == b.m_Rot.w;
		m_nUnchanged = bSame ? m_nUnchanged + 1 : 0;
	}
	m_iLastNewest = m_iNewest;
}

template class TModelHistoryRing<CModelHistory2Entry>;
template class TModelHistoryRing<CModelHistory3Entry>;

// ---------------------------------------------------------------------------------
// CModelHistory2
// ---------------------------------------------------------------------------------
CModelHistory2::CModelHistory2(fp32 _HistoryStep, fp32 _SecondValue, bool _bGrowOnly)
	: TModelHistoryRing<CModelHistory2Entry>(_HistoryStep, _SecondValue, _bGrowOnly)
{
}

bool CModelHistory2::NeedRefresh(CXR_Model*, void*, void*)
{
	return true;
}

void CModelHistory2::OnRefresh(void* _pOwner, void*, int _Tick, const CMat4Dfp32* _pMatrix, int _RefreshFlag,
	int _UserValue)
{
	MRTC_ProfileScope Scope("CModelHistory2::OnRefresh");
	RefreshHistory(*this, _pOwner, _Tick, _pMatrix, _RefreshFlag, _UserValue);
}

TPtr<CXR_ModelInstance> CModelHistory2::Duplicate() const
{
	return DuplicateHistory(*this);
}

void CModelHistory2::AddEntry(const CMat4Dfp32& _Mat, fp32 _Time, int32 _UserValue, bool _bSeed)
{
	CheckReset(_Time);
	if (m_nEntries == 0 && _Time > 0.0f && _bSeed)
		AddEntry(_Mat, 0.0f, _UserValue, false);
	CVec3Dfp32 Pos;
	CQuatfp32 Rot;
	SampleOwner(_Mat, Pos, Rot);
	if (m_nEntries < 2)
	{
		AddFirstEntries(Pos, Rot, _Time, _UserValue);
		FinishEntry();
		return;
	}

	const int n = m_iNewest;
	// p stays on this entry even if a new slot is opened below, so the displacement and dt used
	// for the velocity cover the same span.
	const int p = Wrap(n - 1);
	const fp32 dt = _Time - m_lEntries[p].m_Time;
	if (dt > m_HistoryStep)
	{
		// The entry left behind keeps the new time as well.
		m_lEntries[n].m_Time = _Time;
		m_iNewest = Wrap(n + 1);
		if (m_nEntries == MAXENTRIES)
			m_bBoundEmpty = 1;
		else
		{
			m_nEntries++;
			ExpandBound(m_lEntries[n], m_InvMatrix);
		}
		UpdateOldest();
	}
	CModelHistory2Entry& E = m_lEntries[m_iNewest];
	E.m_Pos = Pos;
	E.m_Rot = Rot;
	E.m_Time = _Time;
	E.m_UserValue = _UserValue;
	// Displacement per history step; a sample at the same time as the entry before
	// has no speed to measure.
	const fp32 Factor = (dt != 0.0f) ? 1.0f / ((1.0f / m_HistoryStep) * dt) : 0.0f;
	// With a step of 0.1, a dt of 0.15 and a move of 3 units the factor is 0.667 and the velocity
	// 2 units per step, not per second.
	E.m_Velocity = (Pos - m_lEntries[p].m_Pos) * Factor;
	FinishEntry();
}

// Finds the entry that starts the segment around _Time, or -1 when the ring is empty or the time
// lies outside it. With two or more entries the newest time itself gives the entry before the
// newest, so the newest index comes back for a single entry alone; Locate relies on that.
int CModelHistory2::FindEntry(fp32 _Time) const
{
	if (m_nEntries == 0)
		return -1;
	if (_Time < m_lEntries[m_iOldest].m_Time || _Time > m_lEntries[m_iNewest].m_Time)
		return -1;
	if (m_nEntries == 1)
		return m_iNewest;
	int b = Wrap(m_iNewest - 1);
	for (int n = 0; n < m_nEntries - 2 && m_lEntries[b].m_Time > _Time; n++)
		b = Wrap(b - 1);
	return b;
}

bool CModelHistory2::Locate(fp32 _Time, int& _b, int& _c, fp32& _s) const
{
	_b = FindEntry(_Time);
	if (_b < 0)
		return false;
	if (_b == m_iNewest)
	{
		// A lone entry serves as both ends with fraction 0, so callers can interpolate without a
		// special case.
		_c = _b;
		_s = 0.0f;
		return true;
	}
	_c = Wrap(_b + 1);
	_s = SpanFraction(_Time, m_lEntries[_b].m_Time, m_lEntries[_c].m_Time);
	return true;
}

bool CModelHistory2::GetUserValue(fp32 _Time, int32& _UserValue) const
{
	const int b = FindEntry(_Time);
	if (b < 0)
		return false;
	_UserValue = m_lEntries[b].m_UserValue;
	return true;
}

bool CModelHistory2::GetVelocity(fp32 _Time, CVec3Dfp32& _Velocity) const
{
	CVec3Dfp32 Pos;
	return GetPositionVelocity(_Time, Pos, _Velocity);
}

bool CModelHistory2::GetPositionVelocity(fp32 _Time, CVec3Dfp32& _Pos, CVec3Dfp32& _Velocity) const
{
	if (m_nEntries == 0)
		return false;
	// After 32 slot changes without a new pose the whole ring holds the same one, so the search is
	// skipped. The time is not checked on this path: even one outside the stored range succeeds.
	if (m_nUnchanged >= MAXENTRIES)
	{
		_Pos = m_lEntries[m_iNewest].m_Pos;
		_Velocity = m_lEntries[m_iNewest].m_Velocity;
		return true;
	}
	int b, c;
	fp32 s;
	if (!Locate(_Time, b, c, s))
		return false;
	m_lEntries[b].m_Pos.Lerp(m_lEntries[c].m_Pos, s, _Pos);
	m_lEntries[b].m_Velocity.Lerp(m_lEntries[c].m_Velocity, s, _Velocity);
	return true;
}

bool CModelHistory2::GetMatrixVelocity(fp32 _Time, CMat4Dfp32& _Mat, CVec3Dfp32& _Velocity) const
{
	if (m_nEntries == 0)
		return false;
	if (m_nUnchanged >= MAXENTRIES)
	{
		const CModelHistory2Entry& E = m_lEntries[m_iNewest];
		ModelHistory_CreateMatrix(E.m_Rot, E.m_Pos, _Mat);
		_Velocity = E.m_Velocity;
		return true;
	}
	int b, c;
	fp32 s;
	if (!Locate(_Time, b, c, s))
		return false;
	CVec3Dfp32 Pos;
	CQuatfp32 Rot;
	m_lEntries[b].m_Pos.Lerp(m_lEntries[c].m_Pos, s, Pos);
	m_lEntries[b].m_Rot.Lerp(m_lEntries[c].m_Rot, s, Rot);
	m_lEntries[b].m_Velocity.Lerp(m_lEntries[c].m_Velocity, s, _Velocity);
	ModelHistory_CreateMatrix(Rot, Pos, _Mat);
	return true;
}

// Has no shortcut for an unchanged pose, so a time outside the ring fails here where
// GetMatrixVelocity may still succeed. The velocity stays linear even when the pose follows the
// spline.
bool CModelHistory2::GetMatrixVelocitySpline(fp32 _Time, CMat4Dfp32& _Mat, CVec3Dfp32& _Velocity) const
{
	int b, c;
	fp32 s;
	if (!Locate(_Time, b, c, s))
		return false;
	CVec3Dfp32 Pos;
	CQuatfp32 Rot;
	if (m_nEntries > 2 && b != c)
		HistorySpline(*this, b, c, s, Pos, Rot);
	else
	{
		m_lEntries[b].m_Pos.Lerp(m_lEntries[c].m_Pos, s, Pos);
		m_lEntries[b].m_Rot.Lerp(m_lEntries[c].m_Rot, s, Rot);
	}
	m_lEntries[b].m_Velocity.Lerp(m_lEntries[c].m_Velocity, s, _Velocity);
	ModelHistory_CreateMatrix(Rot, Pos, _Mat);
	return true;
}

// ---------------------------------------------------------------------------------
// CModelHistory3
// ---------------------------------------------------------------------------------
CModelHistory3::CModelHistory3(fp32 _HistoryStep, fp32 _SecondValue, bool _bGrowOnly)
	: TModelHistoryRing<CModelHistory3Entry>(_HistoryStep, _SecondValue, _bGrowOnly)
{
}

void CModelHistory3::OnRefresh(void* _pOwner, void*, int _Tick, const CMat4Dfp32* _pMatrix, int _RefreshFlag, int)
{
	MRTC_ProfileScope Scope("CModelHistory3::OnRefresh");
	if (!IsWorldObjectRefresh(_pOwner, _pMatrix, _RefreshFlag))
		return;
	fp32 Time = fp32(_Tick) * 0.05f;
	// A refresh can continue a history but not start one: the first entry has to come from a
	// direct AddEntry call. Ticks not later than the newest entry are ignored, tested before the
	// model's hook adjusts the time.
	if (m_nEntries <= 0 || !(Time > m_lEntries[m_iNewest].m_Time))
		return;
	CMat4Dfp32 Mat = *_pMatrix;
	if (m_pModel)
		m_pModel->AdjustTransform(Mat, Time);
	const CModelHistory3Entry& Newest = m_lEntries[m_iNewest];
	// The user value and flags pass by value, so they survive although AddEntry overwrites the
	// entry that Newest refers to.
	AddEntry(Mat, Time, Newest.m_UserValue, Newest.m_Flags, true);
}

bool CModelHistory3::NeedRefresh(CXR_Model*, void*, void*)
{
	return true;
}

bool CModelHistory3::OnNoRefresh(CXR_Model*, void*, void*)
{
	return true;
}

bool CModelHistory3::IsShareable()
{
	return true;
}

TPtr<CXR_ModelInstance> CModelHistory3::Duplicate() const
{
	return DuplicateHistory(*this);
}

// Fills long gaps with entries one history step apart, laid on a straight line from the entry
// before the newest to the new sample, and then writes the sample as the live entry.
void CModelHistory3::AddEntry(const CMat4Dfp32& _Mat, fp32 _Time, int32 _UserValue, uint8 _Flags, bool _bSeed)
{
	MRTC_ProfileScope Scope("CModelHistory3::AddEntry");
	CheckReset(_Time);
	if (m_nEntries == 0 && _Time > 0.0f && _bSeed)
		AddEntry(_Mat, 0.0f, _UserValue, _Flags, false);
	CVec3Dfp32 Pos;
	CQuatfp32 Rot;
	SampleOwner(_Mat, Pos, Rot);
	if (m_nEntries < 2)
	{
		AddFirstEntries(Pos, Rot, _Time, _UserValue);
		m_lEntries[m_iNewest].m_Flags = _Flags;
		FinishEntry();
		return;
	}

	// The segment from the entry before the newest; kept aside, since 31 insertions
	// bring the live entry round to its slot.
	const int iE = Wrap(m_iNewest - 1);
	const CVec3Dfp32 PosE = m_lEntries[iE].m_Pos;
	const CQuatfp32 RotE = m_lEntries[iE].m_Rot;
	const fp32 TimeE = m_lEntries[iE].m_Time;
	const fp32 Gap = _Time - TimeE;
	// A longer gap is squeezed into 32 steps. With a step of 0.1 and a gap of 5, G0 is 3.2 and
	// Excess 1.8: the inserted entries and the live one cover 3.2 seconds after E, and the live
	// entry's time is set back by 1.8.
	const fp32 MaxGap = 32.0f * m_HistoryStep;
	const fp32 G0 = (Gap < MaxGap) ? Gap : MaxGap;
	const fp32 Excess = Gap - G0;

	// Up to one step after E no entry is inserted and the live entry is simply overwritten.
	if (G0 > m_HistoryStep)
	{
		MRTC_ProfileScope LoopScope("CModelHistory3::AddEntry_loop");
		// At most 31 entries: G starts at no more than 32 steps (the guard also holds
		// when the step is too small for the subtraction to make progress).
		fp32 G = G0;
		// The first pass reuses the old live slot, replacing its sampled pose with one on the
		// line. With a step of 0.1, E at 1.0 and a sample at 1.35, entries are written at 1.1, 1.2
		// and 1.3 with s of 0.286, 0.571 and 0.857; the remaining 0.05 ends the loop, and the live
		// entry goes to 1.35.
		for (int nInserted = 0; G > m_HistoryStep && nInserted < 31; nInserted++)
		{
			const int f = m_iNewest;
			CModelHistory3Entry& F = m_lEntries[f];
			F.m_Time = m_lEntries[Wrap(f - 1)].m_Time + m_HistoryStep;
			const fp32 s = (F.m_Time - TimeE) / G0;
			F.m_Pos = PosE + (Pos - PosE) * s;
			RotE.Lerp(Rot, s, F.m_Rot);
			F.m_Velocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
			F.m_UserValue = _UserValue;
			F.m_Flags = _Flags;
			m_iNewest = Wrap(f + 1);
			// In a full ring the advance reuses the oldest slot, so the box is marked for
			// FinishEntry to redo instead of being grown here.
			if (m_nEntries == MAXENTRIES)
				m_bBoundEmpty = 1;
			else
			{
				m_nEntries++;
				ExpandBound(F, m_InvMatrix);
			}
			G -= m_HistoryStep;
			UpdateOldest();
		}
	}

	CModelHistory3Entry& Live = m_lEntries[m_iNewest];
	Live.m_Pos = Pos;
	Live.m_Rot = Rot;
	Live.m_UserValue = _UserValue;
	Live.m_Flags = _Flags;
	Live.m_Time = _Time - Excess;
	// Displacement per history step along the segment from E; none when the sample
	// does not lie after E.
	Live.m_Velocity = (G0 > 0.0f) ? (Pos - PosE) * m_HistoryStep / G0 : CVec3Dfp32(0.0f, 0.0f, 0.0f);
	FinishEntry();
}
