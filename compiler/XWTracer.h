// The lighting compiler's ray tracer: CZdk_Tracer holds the traced objects with their
// placements, the lights, and a stack of bounds (CZdk_Tracer_Bound), each a box with the
// objects and lights that matter inside it. The light-map, light-octree and
// navigation-grid passes push a bound for the region they work on and ask, through it,
// whether segments are free (1) or blocked (0), which lights reach the region and what
// medium fills a box.
//
// Geometry is double precision (points and matrices), boxes single precision. Matrices
// are row-vector matrices: p' = p . M, rows 0-2 the axes, row 3 the translation.
//
// Calling order: AddLight and AddObject first; then, on the calling thread, SetTransform
// and InitBounds; then any nesting of PushBound ... PopBound with BeginBoundObjects /
// EndBoundObjects around the line tests of a bound.
//
// Threads: a tracer is used by one thread. Worker threads trace through views
// (CreateView): a view has its own bound stack, its own last trace flags and its own
// copy of each object's per-bound state, and reads the objects, placements, transforms
// and lights of the tracer it was made from. Views are made and released on the
// calling thread; while any worker traces, nothing calls AddLight, AddObject,
// SetTransform or SetNoTrace on the tracer. A tracer outlives its views.
#ifndef XWTRACER_H
#define XWTRACER_H

#include "MDA_Vector.h"
#include "MMath.h"

#include <vector>

class CRegistry;
class CCollisionInfo;
class CXR_MediumDesc;
class CZdk_Tracer;

// ---------------------------------------------------------------------------------
// CZdk_Tracer_Light: one light, copied by value between the tracer and its bounds.
// ---------------------------------------------------------------------------------
class CZdk_Tracer_Light
{
public:
	enum
	{
		TYPE_POINT = 0,
		TYPE_SKY = 1,         // sky hemisphere light
		TYPE_DIRECTIONAL = 2, // row 0 of the placement is the direction
	};

	int32 m_Type;
	fp32 m_Range;
	fp32 m_TraceLen;
	int32 m_ID;
	CMat4Dfp32 m_Placement;        // the entity's position; LIGHT_DIRECTION replaces the axes
	CVec3Dfp32 m_Color;            // 0 to 255 per component
	CMat4Dfp32 m_CurrentPlacement; // the placement as SetCurrentPlacement last set it
	CMat4Dfp64 m_CurrentPlacementD; // the placement in tracer space: row 0 direction, row 3 position

	// Type 0, range 512, trace length 1024, id 0, identity placement, colour 256.
	CZdk_Tracer_Light();

	// Fills the light from an entity's keys (see the .cpp); a missing key keeps the
	// default. Safe on any text: a LIGHT_ID outside the integer range raises a
	// CCException naming the key; a zero LIGHT_DIRECTION keeps the entity's axes with a
	// warning.
	void ReadKeys(const CRegistry* _pKeys);
	// Copies the matrix into the current placement and, as doubles, into the double one.
	void SetCurrentPlacement(const CMat4Dfp32& _Placement);
	// Whether an occluder box can throw this light's shadow onto the receiver box.
	bool CanShadow(const CBox3Dfp32& _Receiver, const CBox3Dfp32& _Occluder) const;

	// The light's position (row 3) and direction (row 0) in tracer space, as floats.
	CVec3Dfp32 GetPosition() const;
	CVec3Dfp32 GetDirection() const;
};

// The gap between two boxes: per axis the distance between them (0 where they
// overlap), combined as a length.
fp32 Zdk_BoxBoxDistance(const CBox3Dfp32& _Receiver, const CBox3Dfp32& _Occluder);
// The planes of the prism the box sweeps along _Dir, each with the box behind it, into
// _pPlanes (room for 12); answers their count. Edges parallel to _Dir give none, and a
// plane that cuts the box is dropped.
int Zdk_GetBoxSilhouettePlanes(const CBox3Dfp32& _Box, const CVec3Dfp32& _Dir, CPlane3Dfp32* _pPlanes);
// The box _In moved by _M (the centre as a point, the half-size through |M|). A result
// whose minimum passes its maximum logs "Screwed up the box." with the boxes and the
// matrix, and is kept.
void Zdk_TransformBox(const CMat4Dfp32& _M, const CBox3Dfp32& _In, CBox3Dfp32& _Out);
// _Box.IntersectLine(_p0, _p1): a segment with both ends in the closed box touches it
// without the slab clipping.
inline bool Zdk_SegmentTouchesBox(const CBox3Dfp32& _Box, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1)
{
	bool bInside = true;
	for (int i = 0; i < 3; i++)
		bInside &= (_p0.k[i] >= _Box.m_Min.k[i]) & (_p0.k[i] <= _Box.m_Max.k[i]) & (_p1.k[i] >= _Box.m_Min.k[i]) &
				   (_p1.k[i] <= _Box.m_Max.k[i]);
	return bInside || _Box.IntersectLine(_p0, _p1);
}

// ---------------------------------------------------------------------------------
// CZdk_Tracer_Bound: one entry of the bound stack. Its lists are sized once, for all
// objects and lights, and reused.
// ---------------------------------------------------------------------------------
class CZdk_Tracer_Bound : public CReferenceCount
{
public:
	TList_Vector<int> m_liObjects;
	TList_Vector<uint8> m_lbSkipOutside; // per listed object: its m_bFreeOutsideBox
	// The tracer's skip boxes of the listed objects, four in an entry: lane j of entry g
	// holds those of object 4g + j (min and max per axis). Made with the list, and again
	// by the trace when the tracer's boxes changed since (m_SkipSerial).
	struct CSkipBoxes4
	{
		alignas(16) fp32 m_Min[3][4];
		alignas(16) fp32 m_Max[3][4];
	};
	std::vector<CSkipBoxes4> m_lSkipBoxes4;
	uint32 m_SkipSerial;
	// The listed lights four in an entry, for the range test of a bound pushed on this
	// one: lane j of entry g holds light 4g + j's position (GetPosition), range, and
	// whether it reaches every bound (sky, directional: all bits set).
	struct CLights4
	{
		alignas(16) fp32 m_Pos[3][4];
		alignas(16) fp32 m_Range[4];
		alignas(16) int32 m_AllBounds[4];
	};
	std::vector<CLights4> m_lLights4;
	void FillLights4();
	TList_Vector<CZdk_Tracer_Light> m_lLights;
	int32 m_nObjects;
	int32 m_nLights;
	CBox3Dfp32 m_Box; // the whole float range after construction

	CZdk_Tracer_Bound(int _nObjects, int _nLights);
};

// ---------------------------------------------------------------------------------
// CZdk_TracerObject: what the tracer traces. Line tests take points in the object's
// own space and answer 1 (free) or 0 (blocked).
// ---------------------------------------------------------------------------------
class CZdk_TracerObject : public CReferenceCount
{
public:
	fp32 m_BoundRadius;    // set by the subclass; the tracer does not read it
	uint32 m_ResultFlags;  // cleared by the tracer before each line test of the object
	CBox3Dfp32 m_LocalBox; // the object's bound in its own space
	CBox3Dfp32 m_WorldBox; // the local box carried into tracer space by SetTransform
	// Set by a subclass whose line tests answer free, with its result flags 0, for every
	// segment that misses its local box: the tracer then skips the object for a segment
	// that misses its world box (grown by a little), without transforming the segment.
	bool m_bFreeOutsideBox;

	CZdk_TracerObject();

	// Called for every object of a bound by BeginBoundObjects; does nothing here.
	virtual void OnBoundBegin(CZdk_Tracer* _pTracer, const CBox3Dfp32& _BoundBox);
	virtual void OnBoundEnd() = 0;
	// The segment against the object in mediums of _MediumMask. _pInfo may be null;
	// when given, the object improves it with its nearest hit.
	virtual int TraceLine_Bounded(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo* _pInfo) = 0;
	// The same answer and record, for many segments of one box (in object space): an
	// object may keep what the box's segments have in common. Calls TraceLine_Bounded
	// here.
	virtual int TraceLine_BoundedInBox(
		const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo* _pInfo, const CBox3Dfp64& _Box);
	// TraceLine_BoundedInBox of the segments i < _n with _pbAsk[i] set, in order,
	// segment i with record _pInfos[i], its answer into _pResults[i] (the others are not
	// touched). Only for objects whose line tests leave the result flags 0. False here,
	// having done nothing: the tracer then asks segment by segment.
	virtual bool TraceLines_BoundedInBox(int _n, const CVec3Dfp64* _pp0, const CVec3Dfp64* _pp1, const uint8* _pbAsk, int _MediumMask,
		CCollisionInfo* _pInfos, const CBox3Dfp64& _Box, uint8* _pResults);
	// A shadow ray. _pFilter (a colour, may be null) is handed on unchanged.
	virtual int TraceLine(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, CVec3Dfp32* _pFilter) = 0;
	// False.
	virtual bool QueryIndex(int _Index);
	// The medium flags within the box (two corners in object space); 0 here.
	virtual int GetMediumInBox(const CVec3Dfp64* _pCorners, CXR_MediumDesc* _pMedium);
	// The same answer as GetMediumInBox, for queries that come as a tree of nested
	// boxes (an octree of cubes, depth first): _Level 0 is a box of its own, and a box
	// of level n > 0 that lies inside the last box of level n - 1 may start from where
	// that box's query left the common path. Calls GetMediumInBox here.
	virtual int GetMediumInNestedBox(const CVec3Dfp64* _pCorners, CXR_MediumDesc* _pMedium, int _Level);

	// A new object that traces the same geometry with per-bound state of its own, for a
	// tracer view. Runs on the calling thread; shares what the object only reads.
	virtual TPtr<CZdk_TracerObject> CreateView() = 0;

protected:
	// Copies the base fields into a view.
	void CopyBaseTo(CZdk_TracerObject& _View) const;
};

// ---------------------------------------------------------------------------------
// CZdk_Tracer
// ---------------------------------------------------------------------------------
class CZdk_Tracer : public CReferenceCount
{
public:
	CZdk_Tracer();
	~CZdk_Tracer();

	// ---- Filling (not on a view) ----
	virtual void AddLight(const CZdk_Tracer_Light& _Light);
	// The placement maps the object's space to world space.
	virtual void AddObject(TPtr<CZdk_TracerObject> _spObject, const CMat4Dfp64& _Placement);
	// _T is the placement of the model being lit (its space to world space): afterwards
	// points given to the tracer are in that space. For every object the current
	// transform becomes T . inverse(placement) (T first), which takes a point of tracer
	// space to world space and on into the object's space, and its world box follows;
	// every light starts again from its own placement and is moved by inverse(T).
	virtual void SetTransform(CMat4Dfp64 _T);

	// ---- Bounds ----
	// Empties the stack and pushes the root bound: every object and every light (as
	// they are now), the whole float range as box.
	virtual void InitBounds();
	// The next level for the box: the lights of the current bound that can reach it
	// (sky and directional lights always; point lights whose range strictly passes the
	// box's distance), the objects whose world box overlaps it (world.max > box.min and
	// world.min <= box.max on every axis) or that one of those lights lets shadow it.
	// True when the new bound holds an object.
	virtual bool PushBound(const CBox3Dfp32& _Box);
	virtual void PopBound();
	// True when a light of the current bound lets an occluder of this box shadow the
	// bound's box.
	virtual bool BoxCastsShadow(const CBox3Dfp32& _Box);
	virtual bool QueryIndex(int _Index);
	virtual void BeginBoundObjects();
	virtual void EndBoundObjects();

	// ---- Queries through the current bound ----
	// 1 when no object of the bound blocks the segment (tracer space). With the no-trace
	// flag set: 1 at once, the last trace flags untouched.
	virtual int TraceLine_Bounded(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo* _pInfo);
	virtual int TraceLine(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, CVec3Dfp32* _pFilter);
	// The bound's lights (contiguous), null when its list was never allocated.
	virtual const CZdk_Tracer_Light* GetBoundLights();
	virtual int GetNumBoundLights();
	virtual int GetNumBoundObjects();
	virtual void SetNoTrace(bool _bNoTrace);
	// The OR of the objects' answers for the box: each object gets both corners minus
	// the translation of its placement (no rotation, no SetTransform).
	virtual int GetMediumInBox(const CVec3Dfp64* _pCorners, CXR_MediumDesc* _pMedium);
	// The same through the objects' GetMediumInNestedBox (boxes nested by level).
	virtual int GetMediumInNestedBox(const CVec3Dfp64* _pCorners, CXR_MediumDesc* _pMedium, int _Level);
	// TraceLine_Bounded through the objects' TraceLine_BoundedInBox, for segments inside
	// the box (world space; an object whose placement is not the identity is handed the
	// box as it is, and tests its segments against it).
	virtual int TraceLine_BoundedInBox(
		const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo* _pInfo, const CBox3Dfp64& _Box);
	// TraceLine_BoundedInBox of _n segments, in order, segment i with record _pInfos[i]
	// and its answer in _pResults[i]: the answers, records and the tracer's state are
	// those of the _n calls. A bound of one object that can answer many segments at once
	// (CZdk_TracerObject::TraceLines_BoundedInBox) hands them over together.
	virtual void TraceLines_BoundedInBox(
		int _n, const CVec3Dfp64* _pp0, const CVec3Dfp64* _pp1, int _MediumMask, CCollisionInfo* _pInfos, const CBox3Dfp64& _Box, uint8* _pResults);

	// ---- Views for worker threads ----
	// A view of this tracer with its own bound stack (its root bound pushed) and its own
	// object states. Call on the calling thread after SetTransform and InitBounds.
	TPtr<CZdk_Tracer> CreateView();
	bool IsView() const { return m_pRoot != this; }

	// ---- Read access ----
	int GetNumObjects() const { return m_pRoot->m_lspObjects.Len(); }
	int GetNumLights() const { return m_pRoot->m_lLights.Len(); }
	// The object as this tracer (or view) traces it.
	CZdk_TracerObject* GetObject(int _iObject) { return m_lspObjects[_iObject]; }
	const CMat4Dfp64& GetPlacement(int _iObject) const { return m_pRoot->m_lPlacements[_iObject]; }
	const CMat4Dfp64& GetCurrentTransform(int _iObject) const { return m_pRoot->m_lCurrentTransforms[_iObject]; }
	const CZdk_Tracer_Light& GetLight(int _iLight) const { return m_pRoot->m_lLights[_iLight]; }
	const CBox3Dfp32& GetBoundBox();
	int GetCurrentBound() const { return m_iCurrentBound; }
	int GetNumBoundEntries() const { return m_lspBounds.Len(); }
	const int* GetBoundObjects();
	bool GetNoTrace() const { return m_pRoot->m_bNoTrace; }
	uint32 GetLastTraceFlags() const { return m_LastTraceFlags; }

protected:
	CZdk_Tracer* m_pRoot; // this, or for a view the tracer it was made from
	TList_Vector<TPtr<CZdk_TracerObject>> m_lspObjects; // a view holds the objects' views
	TList_Vector<CMat4Dfp64> m_lPlacements;            // empty in a view
	TList_Vector<CMat4Dfp64> m_lCurrentTransforms;     // empty in a view
	TList_Vector<uint8> m_lbIdentity;                  // per object: its current transform is the unit matrix
	TList_Vector<CBox3Dfp32> m_lSkipBoxes;             // per object its world box grown for the skip test; empty in a view
	TList_Vector<CZdk_Tracer_Light> m_lLights;         // empty in a view
	TList_Vector<TPtr<CZdk_Tracer_Bound>> m_lspBounds;
	int32 m_iCurrentBound;
	bool m_bNoTrace;
	uint32 m_LastTraceFlags;
	uint32 m_SkipSerial; // counts the changes of m_lSkipBoxes
	// Per object: its last line test left result flags set (not cleared since); and how
	// many are.
	TList_Vector<uint8> m_lbResultFlagsSet;
	int32 m_nResultFlagsSet;

	void CheckNotView(const char* _pFunction);
	CZdk_Tracer_Bound& CurrentBound() { return *m_lspBounds[m_iCurrentBound]; }
	// The bound's m_lSkipBoxes4 from the tracer's skip boxes.
	void FillSkipBoxes(CZdk_Tracer_Bound& _Bound);
	// The loop of both line tests (XWTracer.cpp).
	template <class TTest> int TraceObjects(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, TTest _Test);
};

// ---------------------------------------------------------------------------------
// CZdk_TracerObject_TriMesh: a triangle-mesh model as a shadow caster, traced through
// the model's collision test in its own space (the model's Phys_Init placed at the
// identity). No bound state; the result flags stay 0.
// ---------------------------------------------------------------------------------
class CXR_Model_TriangleMesh;

class CZdk_TracerObject_TriMesh : public CZdk_TracerObject
{
public:
	TPtr<CXR_Model_TriangleMesh> m_spModel;

	// Takes a reference; the local box and radius are the model's bound.
	explicit CZdk_TracerObject_TriMesh(TPtr<CXR_Model_TriangleMesh> _spModel);
	~CZdk_TracerObject_TriMesh();

	void OnBoundBegin(CZdk_Tracer* _pTracer, const CBox3Dfp32& _BoundBox) override;
	void OnBoundEnd() override;
	// A segment missing the local box is free without asking the model. Otherwise the
	// model's line test with the caller's mask and record (a local one when null),
	// whose query type (bits 2-7 of the first word) is set to 4 first.
	int TraceLine_Bounded(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo* _pInfo) override;
	// The same with medium mask 1 and a fresh record; the filter is not touched.
	int TraceLine(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, CVec3Dfp32* _pFilter) override;
	TPtr<CZdk_TracerObject> CreateView() override;

private:
	int Trace(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo* _pInfo);
};

#endif
