// Per-instance position histories of trails, sword swipes and moving emitters: short
// rings of time-stamped position and rotation samples of an owner, answering where it
// was, how it was turned and how fast it moved at a given time.
//
// - CModelHistory: 20 entries sampled from the owner on every refresh, with the
//   distance between consecutive entries.
// - CModelHistory2: 32 entries with a velocity each (the particle generators).
// - CModelHistory3: 32 entries with a velocity and a flag byte, resampled at a fixed
//   time step (the sword trail).
// Everything is in fixed arrays inside the instance: no allocation per sample or
// query. Queries walk back from the newest entry. Time is in seconds; time running
// backwards (before the oldest entry, or more than 0.2 s before the newest) empties a
// history.
#ifndef MODELHISTORY_H
#define MODELHISTORY_H

#include "XRModel.h"

class CXR_Model_Custom;

// The cubic through four values at s in [0, 1]: the Hermite curve from p1 to p2 with
// tangents p2 - p0 and p3 - p1 (twice the Catmull-Rom tangents):
// (2s^2 - s^3 - s) p0 + (s^3 - 2s^2 + 1) p1 + (s + s^2 - s^3) p2 + (s^3 - s^2) p3.
template <class T>
T Spline_Point4(const T& _p0, const T& _p1, const T& _p2, const T& _p3, fp32 _s)
{
	const fp32 s2 = _s * _s;
	const fp32 s3 = s2 * _s;
	const fp32 w0 = 2.0f * s2 - s3 - _s;
	const fp32 w1 = s3 - 2.0f * s2 + 1.0f;
	const fp32 w2 = _s + s2 - s3;
	const fp32 w3 = s3 - s2;
	return _p0 * w0 + _p1 * w1 + _p2 * w2 + _p3 * w3;
}

// The matrix of a rotation and a position: the rotation's 3x3 part, (0, 0, 0, 1) as
// the fourth column and the position as translation.
void ModelHistory_CreateMatrix(const CQuatfp32& _Rot, const CVec3Dfp32& _Pos, CMat4Dfp32& _Mat);

class CModelHistoryEntry
{
public:
	CVec3Dfp32 m_Pos;
	CQuatfp32 m_Rot;
	fp32 m_Time;
	fp32 m_Distance; // from the previous entry
	int32 m_UserValue;

	// At the origin, identity rotation, time 0.
	CModelHistoryEntry();
};

// What every history keeps: its step, the second creation value, the ring of entries
// and the box around their positions. The ring's oldest index is always (newest -
// count + 1) wrapped; newest is -1 when the ring is empty.
template <class TEntry, int TNumEntries>
class TModelHistoryState
{
public:
	enum
	{
		MAXENTRIES = TNumEntries,
	};

	fp32 m_HistoryStep;  // minimum time between two stored entries
	fp32 m_SecondValue;  // given at creation and copied; not used by the history
	TEntry m_lEntries[MAXENTRIES];
	int32 m_iNewest;
	int32 m_iOldest;
	int32 m_nEntries;
	CVec3Dfp32 m_BoundMin;
	CVec3Dfp32 m_BoundMax;
	uint8 m_bBoundEmpty; // the next point initialises the box
	uint8 m_bGrowOnly;   // a box to refresh takes the oldest entry instead of a rebuild

	TModelHistoryState(fp32 _HistoryStep, fp32 _SecondValue, bool _bGrowOnly)
		: m_HistoryStep(_HistoryStep), m_SecondValue(_SecondValue), m_iNewest(-1), m_iOldest(0), m_nEntries(0),
		  m_BoundMin(0.0f, 0.0f, 0.0f), m_BoundMax(0.0f, 0.0f, 0.0f), m_bBoundEmpty(1), m_bGrowOnly(_bGrowOnly ? 1 : 0)
	{
	}

	// The ring index _i steps on from entry 0 (negative: back), wrapped.
	static int Wrap(int _i) { return ((_i % MAXENTRIES) + MAXENTRIES) % MAXENTRIES; }
	void UpdateOldest() { m_iOldest = Wrap(m_iNewest - m_nEntries + 1); }
	// Whether index _i holds a stored entry (lies from oldest to newest).
	bool IsStored(int _i) const { return m_nEntries > 0 && Wrap(m_iNewest - _i) < m_nEntries; }
	void InvalidateBound() { m_bBoundEmpty = 1; }
	// Empty ring and box.
	void ResetRing()
	{
		m_iNewest = -1;
		m_iOldest = 0;
		m_nEntries = 0;
		m_bBoundEmpty = 1;
	}
	// Grows the box by a point; an empty box becomes that point.
	void ExpandBoundPoint(const CVec3Dfp32& _p);
	// The resets every AddEntry tests, in this order: a new time before the oldest entry,
	// an oldest entry later than the newest, a new time more than 0.2 s before the newest.
	bool NeedsReset(fp32 _Time) const;
	// Fewer than two entries, or every entry at the newest one's position.
	bool IsStationary() const;
	// Step, second value, entries, ring, box and grow-only from another history.
	void CopyState(const TModelHistoryState& _Other);
};

class CModelHistory : public CXR_ModelInstance, public TModelHistoryState<CModelHistoryEntry, 20>
{
public:
	int32 m_Reserved;
	CXR_Model_Custom* m_pModel; // the owning model; not reference counted
	// A box the owning model keeps here for the object (the key-driven particle model
	// stores its particles' box, in the owner's space, for the next frame's culling);
	// the history itself never reads or changes it.
	CVec3Dfp32 m_ModelBoxMin;
	CVec3Dfp32 m_ModelBoxMax;
	uint8 m_bModelBoxValid;

	CModelHistory(fp32 _HistoryStep = 0.05f, fp32 _SecondValue = 1.0f, bool _bGrowOnly = false);

	// Keeps the model when it is a custom model; otherwise writes
	// "CModelHistory::Create() - Invalid CustomModel!" and keeps none.
	void Create(CXR_Model* _pModel, void* _pOwner, void* _pWorld) override;
	// With the refresh flag set and an owner that is a world object (_pOwner points at
	// a CReferenceCount, as world objects are; anything else is ignored): the matrix at
	// tick x 0.05 s, through the model's per-instance time hook, into AddEntry.
	void OnRefresh(void* _pOwner, void* _pWorld, int _Tick, const CMat4Dfp32* _pMatrix, int _RefreshFlag,
		int _UserValue) override;
	// A history is refreshed every tick.
	bool NeedRefresh(CXR_Model* _pModel, void* _pOwner, void* _pWorld) override;
	// A new history with this one's step and second value, then CopyFrom this one.
	TPtr<CXR_ModelInstance> Duplicate() const override;
	// From another CModelHistory (others are ignored): every field but the reserved word.
	void CopyFrom(const CXR_ModelInstance& _Other) override;

	// Adds the matrix's translation and rotation at _Time: opens a new entry when the
	// time is more than one step after the entry before the newest, else rewrites the
	// newest. With _bSeed a fresh history starts with the same pose at time 0.
	void AddEntry(const CMat4Dfp32& _Mat, fp32 _Time, int32 _UserValue, bool _bSeed);
	// The pose at _Time: mode 0 linear, mode 1 the history spline (linear with two
	// entries or fewer). False, the outputs untouched, outside the stored span and for
	// another mode with more than two entries. At exactly the newest (or oldest) time
	// the entry's pose is returned and distance and user value are not written.
	bool GetMatrix(fp32 _Time, CMat4Dfp32& _Mat, fp32& _Distance, int32& _UserValue, int _Mode) const;

	void ExpandBound(const CModelHistoryEntry& _Entry) { ExpandBoundPoint(_Entry.m_Pos); }
	void RebuildBound();
	void Reset() { ResetRing(); }
};

// What the two 32-entry histories share with the particle models: the model, the
// owner's latest matrix and its inverse, and a has-data byte set by every AddEntry.
class CModelData : public CXR_ModelInstance
{
public:
	CXR_Model_Custom* m_pModel; // not reference counted
	CMat4Dfp32 m_Matrix;
	CMat4Dfp32 m_InvMatrix;     // inverse of the owner's latest matrix
	uint8 m_Flag;
	uint8 m_bHasData;

	CModelData();
	// With a model given, keeps it when it is a custom model (another class gives
	// none); when no model is kept afterwards, writes "Create() - Invalid CustomModel!"
	// to the log and the console. The instance stays usable without a model.
	void Create(CXR_Model* _pModel, void* _pOwner, void* _pWorld) override;
	// With the refresh flag set and an owner that is a world object (_pOwner points at
	// a CReferenceCount that is a CWObject_CoreData; anything else is ignored): keeps
	// the inverse of the owner's matrix and marks it valid.
	void OnRefresh(void* _pOwner, void* _pWorld, int _Tick, const CMat4Dfp32* _pMatrix, int _RefreshFlag,
		int _UserValue) override;
	// A new CModelData, then CopyFrom this one.
	TPtr<CXR_ModelInstance> Duplicate() const override;
	// From another CModelData: the model, both matrices and both bytes.
	void CopyFrom(const CXR_ModelInstance& _Other) override;
};

class CModelHistory2Entry
{
public:
	CVec3Dfp32 m_Pos;
	CQuatfp32 m_Rot;
	fp32 m_Time;
	CVec3Dfp32 m_Velocity; // displacement per history step
	int32 m_UserValue;

	CModelHistory2Entry();
};

class CModelHistory3Entry : public CModelHistory2Entry
{
public:
	uint8 m_Flags;

	CModelHistory3Entry() : m_Flags(0) {}
};

// The ring of the 32-entry histories; TEntry is CModelHistory2Entry or
// CModelHistory3Entry. Bounds are in the owner's current local space: every position
// is transformed by the matrix passed (AddEntry passes the owner's inverse).
// The second creation value is the particle models' time scale.
template <class TEntry>
class TModelHistoryRing : public CModelData, public TModelHistoryState<TEntry, 32>
{
public:
	typedef TModelHistoryState<TEntry, 32> CState;
	using CState::m_HistoryStep;
	using CState::m_SecondValue;
	using CState::m_lEntries;
	using CState::m_iNewest;
	using CState::m_iOldest;
	using CState::m_nEntries;
	using CState::m_BoundMin;
	using CState::m_BoundMax;
	using CState::m_bBoundEmpty;
	using CState::m_bGrowOnly;
	using CState::MAXENTRIES;
	using CState::Wrap;
	using CState::UpdateOldest;
	using CState::IsStored;

	int32 m_iLastNewest; // the newest index the unchanged count last compared; -1 first
	int32 m_nUnchanged;  // consecutive new entries with the pose of the one before

	TModelHistoryRing(fp32 _HistoryStep, fp32 _SecondValue, bool _bGrowOnly);

	void ExpandBound(const TEntry& _Entry, const CMat4Dfp32& _Mat);
	void RebuildBound(const CMat4Dfp32& _Mat);
	// Also the unchanged tracking.
	void Reset();
	using CState::IsStationary;

	// CModelData's fields, then from a history of the same class step, second value,
	// entries, ring, bound and grow-only (not the unchanged tracking).
	void CopyFrom(const CXR_ModelInstance& _Other) override;

protected:
	// The resets of every AddEntry.
	void CheckReset(fp32 _Time);
	// The owner's inverse (and the has-data byte) and the new entry's pose.
	void SampleOwner(const CMat4Dfp32& _Mat, CVec3Dfp32& _Pos, CQuatfp32& _Rot);
	// Box refresh after a write and the unchanged tracking.
	void FinishEntry();
	// The first two entries of a history.
	void AddFirstEntries(const CVec3Dfp32& _Pos, const CQuatfp32& _Rot, fp32 _Time, int32 _UserValue);
};

class CModelHistory2 : public TModelHistoryRing<CModelHistory2Entry>
{
public:
	CModelHistory2(fp32 _HistoryStep = 0.05f, fp32 _SecondValue = 1.0f, bool _bGrowOnly = false);

	// A history is refreshed every tick.
	bool NeedRefresh(CXR_Model* _pModel, void* _pOwner, void* _pWorld) override;
	// As CModelData's, and then the owner's matrix at tick x 0.05 s, through the
	// model's per-instance time hook when a model is kept, into AddEntry (seeded).
	void OnRefresh(void* _pOwner, void* _pWorld, int _Tick, const CMat4Dfp32* _pMatrix, int _RefreshFlag,
		int _UserValue) override;
	TPtr<CXR_ModelInstance> Duplicate() const override;

	// Adds a sample; a new entry opens when the time is more than one step after the
	// entry before the newest. The velocity is the displacement from that entry per
	// history step.
	void AddEntry(const CMat4Dfp32& _Mat, fp32 _Time, int32 _UserValue, bool _bSeed);
	// The entry at or before _Time, searching back from the one before the newest; -1
	// when empty or outside the stored span.
	int FindEntry(fp32 _Time) const;
	bool GetUserValue(fp32 _Time, int32& _UserValue) const;
	// Linear between the found entry and the next; once the owner has not moved for 32
	// new entries, the newest entry's values without searching. False outside the span.
	bool GetVelocity(fp32 _Time, CVec3Dfp32& _Velocity) const;
	bool GetPositionVelocity(fp32 _Time, CVec3Dfp32& _Pos, CVec3Dfp32& _Velocity) const;
	bool GetMatrixVelocity(fp32 _Time, CMat4Dfp32& _Mat, CVec3Dfp32& _Velocity) const;
	// As GetMatrixVelocity with the history spline for the pose when more than two
	// entries are stored, and without the unchanged shortcut.
	bool GetMatrixVelocitySpline(fp32 _Time, CMat4Dfp32& _Mat, CVec3Dfp32& _Velocity) const;

private:
	// The entries b and b + 1 around _Time and the fraction between them; false
	// outside the span. A zero time span (the two newest entries share the new time
	// right after an entry opens) gives fraction 0 at entry b.
	bool Locate(fp32 _Time, int& _b, int& _c, fp32& _s) const;
};

class CModelHistory3 : public TModelHistoryRing<CModelHistory3Entry>
{
public:
	CModelHistory3(fp32 _HistoryStep = 0.05f, fp32 _SecondValue = 1.0f, bool _bGrowOnly = false);

	// With the refresh flag set, an owner that is a world object and a ring that
	// already holds a sample older than tick x 0.05 s: the owner's matrix at that time,
	// through the model's per-instance time hook when a model is kept, into AddEntry
	// (seeded), carrying the newest sample's user value and flag forward. The first
	// sample always comes from a render.
	void OnRefresh(void* _pOwner, void* _pWorld, int _Tick, const CMat4Dfp32* _pMatrix, int _RefreshFlag,
		int _UserValue) override;
	// The renderer's three hooks all answer true: the ring is refreshed every tick,
	// also when unrendered, and may be shared.
	bool NeedRefresh(CXR_Model* _pModel, void* _pOwner, void* _pWorld) override;
	bool OnNoRefresh(CXR_Model* _pModel, void* _pOwner, void* _pWorld) override;
	bool IsShareable() override;
	// A new ring with this one's step and second value (box from the ends off), then
	// CopyFrom this one.
	TPtr<CXR_ModelInstance> Duplicate() const override;

	// Adds a sample, first filling a gap of more than one step with entries exactly one
	// step apart along the segment from the entry before the newest (at most 31 per
	// call: a gap beyond 32 steps moves the live entry's time back by the excess).
	void AddEntry(const CMat4Dfp32& _Mat, fp32 _Time, int32 _UserValue, uint8 _Flags, bool _bSeed);
};

#endif
