// CZdk_TracerObject_BSPModel: one BSP model of the world compiler as an object of the
// lighting tracer. Segment tests run on a copy of the model's tree taken when the object
// is made (CZdk_BSPLightTree: the tests of Light_IntersectLine_r on a layout made for
// them) and on its spline brushes; the medium query merges the leaves a box touches.
#ifndef XWBSP_LIGHT_H
#define XWBSP_LIGHT_H

#include "XWBSPModel.h"
#include "XWTracer.h"

#include <memory>

class CZdk_BSPLightTree;
struct CZdk_BSPLightHints;
struct CZdk_BSPLightWalkLog;

class CZdk_TracerObject_BSPModel : public CZdk_TracerObject
{
public:
	TPtr<CXR_BSP_Model> m_spModel;
	int32 m_bActive;                   // 1 at construction and after OnBoundEnd
	TList_Vector<uint16> m_liSplineBrushes; // the spline brushes that matter in the bound
	int32 m_nSplineBrushes;

	// Takes a reference to the model. Radius: the largest vertex distance from the
	// model's origin; local box: the vertices' box grown by 8. Logs
	// "CZdk_TracerObject_BSPModel, bound = ..." and "..., world-bound = ..." (the model's
	// m_BoundBox). A model without vertices gives an empty object: its box is the point
	// at the origin, every segment is free and the medium is 0. More than 65536 spline
	// brushes raise a CCException naming the limit. The segment tests walk a copy of the
	// tree, planes, faces, mediums and vertices taken here (views share it): edits of
	// the model's tree after this are not seen; a damaged tree raises when a segment
	// reaches the damage.
	explicit CZdk_TracerObject_BSPModel(TPtr<CXR_BSP_Model> _spModel);
	~CZdk_TracerObject_BSPModel();

	bool IsEmpty() const { return m_bEmpty; }

	// With XW portals in the model: the spline brushes whose box the tracer's
	// BoxCastsShadow accepts become the bound's list.
	void OnBoundBegin(CZdk_Tracer* _pTracer, const CBox3Dfp32& _BoundBox) override;
	void OnBoundEnd() override;
	// A segment missing the local box is free. Otherwise the tree test with the mask (a
	// first hit on a "sky" surface counts as free), then every spline brush: without a
	// record the first hit answers, with one every brush is tested and the record keeps
	// the nearest hit.
	int TraceLine_Bounded(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo* _pInfo) override;
	// The same; a segment inside the box walks the tree from the box's start node (kept
	// for the last box).
	int TraceLine_BoundedInBox(
		const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo* _pInfo, const CBox3Dfp64& _Box) override;
	// TraceLine_BoundedInBox of each segment asked for, in order; true. The result flags
	// stay 0.
	bool TraceLines_BoundedInBox(int _n, const CVec3Dfp64* _pp0, const CVec3Dfp64* _pp1, const uint8* _pbAsk, int _MediumMask,
		CCollisionInfo* _pInfos, const CBox3Dfp64& _Box, uint8* _pResults) override;
	// The same with the solid mask and a record of its own; the filter is not touched.
	// A model without sky surfaces needs no record: its first hit answers.
	int TraceLine(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, CVec3Dfp32* _pFilter) override;
	int GetMediumInBox(const CVec3Dfp64* _pCorners, CXR_MediumDesc* _pMedium) override;
	// The same answer, each level's box starting at the node where the last box of the
	// level above (when it holds this one) stopped going down one side only: the nodes
	// above lie wholly on one side of that box, so of this one as well.
	int GetMediumInNestedBox(const CVec3Dfp64* _pCorners, CXR_MediumDesc* _pMedium, int _Level) override;
	TPtr<CZdk_TracerObject> CreateView() override;

private:
	bool m_bEmpty;
	bool m_bHasSky; // some surface of the model has the sky flag
	std::shared_ptr<const CZdk_BSPLightTree> m_spTree; // null without a tree
	std::unique_ptr<CZdk_BSPLightHints> m_spHints;    // this object's (view's) own
	// GetMediumInNestedBox: per level the last box and the node its walk split at, -1
	// for none. A view's own; a level-0 query forgets the levels below.
	struct CNestedMediumBox
	{
		CVec3Dfp64 m_Min, m_Max;
		int m_iStart = -1;
	};
	enum
	{
		NESTED_MEDIUM_LEVELS = 8,
	};
	CNestedMediumBox m_lNestedBoxes[NESTED_MEDIUM_LEVELS];
	// TraceLine_BoundedInBox: the last box and its start node in the tree.
	CBox3Dfp64 m_SegmentBox;
	int32 m_iSegmentBoxStart = 0;
	bool m_bSegmentBox = false;
	// ... and the logs of the last walks of vertical segments, for segments of the same
	// height that the same tests send the same way (CZdk_BSPLightTree::Replay). A view's
	// own, made at the first such segment.
	enum
	{
		NUM_WALK_LOGS = 16,
	};
	std::unique_ptr<CZdk_BSPLightWalkLog[]> m_spWalkLogs;
	int m_iNextWalkLog = 0; // the oldest
	int m_iLastWalkLog = 0; // the last replayed or made
	// Logs without tests that start at a descent's end, with the rectangle where both the
	// descent's steps and the log hold: a vertical segment of the log's heights and mask
	// strictly inside it, on a fresh record, takes the log's answer (any log whose tests
	// hold gives the walk's answer) without the descent test and the search through the
	// logs. Forgotten with the descent, or when their log changes.
	struct CReadyLog
	{
		fp64 m_z[2]; // of the log's ends
		fp64 m_Min[2], m_Max[2];
		int32 m_MediumMask;
		int32 m_iLog;
	};
	enum
	{
		NUM_READY_LOGS = 8,
	};
	// Inside the last box, the regions of the last DescendFrom calls and where their
	// steps ended, each with its ready logs: segments wholly inside a region start their
	// walk there. A column of cells asks at several heights, whose descents mostly
	// differ, before the next column asks at the same ones again. Forgotten when the box
	// changes.
	struct CDescent
	{
		CBox3Dfp64 m_Region;
		int32 m_iEnd = 0;
		CReadyLog m_lReadyLogs[NUM_READY_LOGS];
		int m_nReadyLogs = 0;
		int m_iNextReadyLog = 0; // the oldest, once the list is full
	};
	enum
	{
		NUM_DESCENTS = 4,
	};
	CDescent m_lDescents[NUM_DESCENTS];
	int m_nDescents = 0;
	int m_iDescent = 0;     // the last one taken, when there are any
	int m_iNextDescent = 0; // the oldest, once the list is full
	// The log as ready in the last descent taken, where it serves there without tests.
	void AddReadyLog(int _iLog);
	// TraceLine_BoundedInBox's steps for a segment inside _Box that touches the local box:
	// the box made the last box (its start node found when it changed), then the answer
	// of a ready log or else the walk.
	void UseSegmentBox(const CBox3Dfp64& _Box);
	int TraceInSegmentBox(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo& _Info);
	// The answer of a ready log that serves the segment into _Info and _Result (true),
	// or false having touched nothing.
	bool TraceFromReadyLog(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo& _Info, int& _Result);
	// The segment's walk: from the last descent's end (a new descent when the segment
	// leaves its region), replayed from a log or logged where it can be.
	int WalkInSegmentBox(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo& _Info);
	// The end of TraceInSegmentBox once the tree answered _Result: a first hit on the sky
	// counts as free, then the spline brushes.
	int FinishTraceInSegmentBox(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo& _Info, int _Result);
	CZdk_TracerObject_BSPModel(const CZdk_TracerObject_BSPModel& _Other);
	// The tree's test: the nearest hit into the record, or without one the first hit.
	int TraceTree(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo* _pInfo);
};

#endif
