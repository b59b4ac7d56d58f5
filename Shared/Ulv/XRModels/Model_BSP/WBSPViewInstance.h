// CBSPModel_ViewInstance: what one view of a BSP world model sees. A view setup walks
// the tree from the eye and carries a convex clip volume from portal leaf to portal
// leaf through the open portals; the result kept here is one clip volume per visible
// portal leaf and the visible leaves in the order they were found. The renderer draws
// those leaves clipped by their volumes and the view-clip queries test objects against
// them. The view also holds its portal states (doors and windows that close portals)
// and the view's matrices, eye and depth planes in model space.
//
// A world model keeps 8 view instances (1 without portal leaves), made at load time and
// shared with its sub-models. One thread at a time.
#ifndef WBSPVIEWINSTANCE_H
#define WBSPVIEWINSTANCE_H

#include "MDA_ThinArray.h"
#include "MDA_Vector.h"
#include "MMath.h"
#include "Mrtc.h"
#include "Raster/MRC_ClipVolume.h"

#include <vector>

class CBSP_SceneGraph;

enum
{
	BSP_VIEW_PORTALSTATEBYTES = 32, // 256 portal states
	BSP_VIEW_MAXCLIPVOLUMES = 192,  // clip volumes of a view of a model with portal leaves
	BSP_VIEW_MAXCLIPVOLUMES_NOPORTALS = 2,
};

// A split plane on the way from the root to a visible leaf that is not axis-aligned,
// with the side the leaf lies on.
struct CBSP_ViewClipSplit
{
	CPlane3Dfp32 m_Plane;
	int32 m_bFront;
};

// One visible structure leaf as the view-clip queries' tree descent reaches it. The
// descent goes to a node's front child when the shape's largest plane distance passes
// -0.001 (a sphere: d > -r) and to its back child when its smallest passes 0.001 (d < r).
// For a split plane with the normal +-axis i that distance is the box's max or min
// coordinate i plus or minus the plane's d, so the axis-aligned splits above a leaf
// reduce to one d a test form and axis: the hardest of each (smallest d of a front test,
// largest of a back test; FLT_MAX / -FLT_MAX when there is none). Each such test of a
// box coordinate is monotone in it, so for boxes they reduce further to the smallest
// max and the largest min that pass, found with the same float sums the descent makes:
// comparing a box with those gives the descent's answer bit for bit. The other splits
// are kept in the view's split list.
struct CBSP_ViewClipLeaf
{
	CVec3Dfp32 m_LoMax; // a box reaches the leaf only with max >= m_LoMax
	CVec3Dfp32 m_HiMin; // and min <= m_HiMin (per axis)
	fp32 m_FrontPos[3]; // normal +axis, front child: c + d > -r
	fp32 m_FrontNeg[3]; // normal -axis, front child: d - c > -r
	fp32 m_BackPos[3];  // normal +axis, back child: c + d < r
	fp32 m_BackNeg[3];  // normal -axis, back child: d - c < r
	int32 m_iPL;
	int32 m_iiSplits; // first entry of the view's split list, and the count
	int32 m_nSplits;
};

// The clip-leaf records of every structure leaf of one model's tree. A leaf's tests
// depend only on its way from the root, so they are found once per tree, and a view's
// list is the records of its visible leaves in the records' order (the descents').
struct CBSP_ClipLeafPaths
{
	// A split that is not axis-aligned with the side taken, and the entry of the split
	// above it on the same way (-1 at the top).
	struct CSplit
	{
		CBSP_ViewClipSplit m_Split;
		int32 m_iParent;
	};
	// In the descents' order (front child first). In a record, m_iiSplits is the entry of
	// m_lSplits of its lowest slanted split (-1 without one) and m_nSplits their number.
	std::vector<CBSP_ViewClipLeaf> m_lLeaves;
	std::vector<CSplit> m_lSplits;
	// Per portal leaf: its record, -1 when the descents reach it nowhere (or only below a
	// depth the records do not go to).
	std::vector<int32> m_liLeafOfPL;
	// False when the nodes are not a tree or two nodes hold one portal leaf: the queries
	// then always descend the tree.
	bool m_bUsable = false;
	// What the records were found from (CXR_Model_BSP::View_ClipLeafPaths).
	const void* m_pNodes = nullptr;
	const void* m_pPlanes = nullptr;
	int32 m_nNodes = -1;
	int32 m_nPlanes = -1;
	int32 m_nPL = -1;
};

// The box bounds of BSP_VIEW_CLIPLEAFGROUP consecutive leaves of the list side by side,
// axis by axis (lane k: leaf 4g + k), so that a box is compared with all four at once. A
// lane past the list's end holds bounds no finite box reaches (m_LoMax infinite, m_HiMin
// minus infinite).
struct CBSP_ViewClipLeafGroup
{
	fp32 m_LoMax[3][4];
	fp32 m_HiMin[3][4];
};

enum
{
	BSP_VIEW_CLIPLEAFGROUP = 4,
};

// What a scene-graph element's links leave a view's query to test.
enum
{
	BSP_SGLINKS_UNSEEN = 0,   // no visible leaf holds it
	BSP_SGLINKS_TEST = 1,     // linked into a leaf with a clip volume, or into the infinite
							  // leaf (seen from everywhere) among others: its links
	BSP_SGLINKS_INFINITE = 2, // its one link is to the infinite leaf: seen as its shape is
};

class CBSPModel_ViewInstance : public CReferenceCount
{
public:
	// One bit per portal state index i: bit (i mod 8) of byte i / 8, 1 = open. A state
	// index beyond the array counts as open.
	TThinArray<uint8> m_lPortalStates;
	// Per portal leaf: index of its clip volume, 0 when the leaf is not visible.
	TThinArray<uint16> m_liPLClipVolume;
	// Per clip volume: set to 0 whenever the volume is taken into use.
	TThinArray<uint16> m_liClipVolumeTag;
	// Index 0 is never used, index 1 is the view's own volume.
	TList_Vector<CRC_ClipVolume> m_lClipVolumes;
	// First elements of m_liClipVolumeTag and m_lClipVolumes (SetClipVolumeCapacity).
	uint16* m_piClipVolumeTag;
	CRC_ClipVolume* m_pClipVolumes;
	int32 m_MaxClipVolumes;
	int32 m_nClipVolumes; // first free clip-volume index
	// The PVS row of the eye's portal leaf while a traversal runs, else null.
	const uint8* m_pPVS;
	// Visible portal leaves in the order found; the array's length and entries used.
	TThinArray<uint16> m_liVisiblePL;
	int32 m_MaxVisiblePL;
	int32 m_nVisiblePL;
	int32 m_iVisit; // the traversal's number (a model-wide counter)
	CRC_ClipVolume m_RootClipVolume; // the view's own volume, model space
	CVec3Dfp32 m_EyePos;             // model space
	CMat4Dfp32 m_ModelToView;        // placement x camera
	CMat4Dfp32 m_ModelMatrix;        // the placement (set by the renderer)
	CMat4Dfp32 m_ViewToModel;        // inverse of m_ModelToView
	// The last inversion of a frame: the matrix inverted and its inverse, so a frame
	// drawn with the matrices of the last one inverts nothing.
	CMat4Dfp32 m_InvertedModelToView;
	CMat4Dfp32 m_InvertedViewToModel;
	bool m_bInverted = false;
	CPlane3Dfp32 m_BackPlane;        // view z = back distance; beyond it is positive
	CPlane3Dfp32 m_FrontPlane;       // view z = front distance
	fp32 m_InvBackDist;
	fp32 m_BackDist;
	CBSP_SceneGraph* m_pSceneGraph; // of this view, for the scene-graph clip queries; not owned
	// The visible structure leaves of the last setup as the view-clip queries reach
	// them (CBSP_ViewClipLeaves): valid for m_pClipLeavesModel while m_iVisit still is
	// m_ClipLeavesVisit, that is until the next walk of this view.
	TThinArray<CBSP_ViewClipLeaf> m_lClipLeaves;
	TThinArray<CBSP_ViewClipSplit> m_lClipLeafSplits;
	TThinArray<CBSP_ViewClipLeafGroup> m_lClipLeafGroups; // leaves 4g .. 4g + 3 in group g
	TThinArray<int32> m_liClipLeafRecords; // scratch of the list's build: the records used
	TThinArray<uint64> m_lClipLeafRecordBits; // and one bit a record, all zero between builds
	CBSP_ViewClipLeaf m_ClipLeavesBound; // the loosest axis-aligned tests of them all
	// Its box bounds as four floats each for the box queries' first test, which refuses a
	// box with some max < m_ClipBoxLoMax or min > m_ClipBoxHiMin (lane 3 refuses none).
	fp32 m_ClipBoxLoMax[4];
	fp32 m_ClipBoxHiMin[4];
	int32 m_nClipLeaves;
	int32 m_ClipLeavesVisit;
	const void* m_pClipLeavesModel;
	// Per element of m_pSceneGraphMarked (i < m_nSceneGraphMarks), what its links leave
	// to test (BSP_SGLINKS_*), from the links of the leaves with a clip volume and of the
	// infinite leaf. They hold while the clip-leaf list holds (m_SceneGraphMarkedVisit)
	// and the links are unchanged (m_SceneGraphMarkedGeneration); View_BuildClipLeaves
	// drops them.
	TThinArray<uint8> m_lSceneGraphMarks;
	const uint8* m_pSceneGraphMarks;
	int32 m_nSceneGraphMarks;
	const CBSP_SceneGraph* m_pSceneGraphMarked;
	uint64 m_SceneGraphMarkedGeneration;
	int32 m_SceneGraphMarkedVisit;
	int32 m_SceneGraphMarkWork;   // links and leaves the marking went through
	int32 m_nSceneGraphMarkMisses; // queries asked without the marks since the links changed
	// The marks an element has from its links into the infinite leaf alone, for the links
	// of generation m_SceneGraphInfiniteGeneration (BSP_SGLINKS_UNSEEN without one). They
	// depend on the links alone, so a new walk keeps them.
	TThinArray<uint8> m_lSceneGraphInfinite;
	uint64 m_SceneGraphInfiniteGeneration;
	int32 m_SceneGraphInfiniteWork; // the infinite leaf's links

	// Empty arrays and list, numbers and pointers zero, matrices the identity.
	CBSPModel_ViewInstance();
	~CBSPModel_ViewInstance();

	// Sizes the portal states to _nBytes bytes, all open.
	void InitPortalStates(int _nBytes = BSP_VIEW_PORTALSTATEBYTES);
	// Every state open.
	void OpenAllPortalStates();
	// Opens or closes state _iState; a state whose byte lies beyond the array is ignored.
	void SetPortalState(int _iState, bool _bOpen);
	// True when state _iState is open (always for state 0 and states beyond the array).
	bool IsPortalStateOpen(int _iState) const
	{
		if (_iState == 0)
			return true;
		const int iByte = _iState >> 3;
		if (iByte >= m_lPortalStates.Len())
			return true;
		return (m_lPortalStates.GetBasePtr()[iByte] & (1 << (_iState & 7))) != 0;
	}

	// Sizes the clip-volume list and the tags to _nMax (the list keeps its volumes when
	// it is long enough), refreshes their pointers, and sets m_MaxClipVolumes = _nMax and
	// m_nClipVolumes = 0.
	void SetClipVolumeCapacity(int _nMax);
	// True when the clip-leaf list was built by the last walk of this view over _pModel.
	bool HasClipLeaves(const void* _pModel) const
	{
		return _pModel == m_pClipLeavesModel && m_ClipLeavesVisit == m_iVisit;
	}

	// The clip volume of portal leaf _iPL, or null when the leaf is not visible (or out
	// of range).
	const CRC_ClipVolume* GetPLClipVolume(int _iPL) const
	{
		if (_iPL < 0 || _iPL >= m_liPLClipVolume.Len())
			return nullptr;
		const int k = m_liPLClipVolume.GetBasePtr()[_iPL];
		return (k > 0 && k < m_nClipVolumes) ? &m_pClipVolumes[k] : nullptr;
	}
};

typedef TPtr<CBSPModel_ViewInstance> spCBSPModel_ViewInstance;

#endif
