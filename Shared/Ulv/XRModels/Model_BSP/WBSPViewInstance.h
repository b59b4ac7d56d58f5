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

class CBSP_SceneGraph;

enum
{
	BSP_VIEW_PORTALSTATEBYTES = 32, // 256 portal states
	BSP_VIEW_MAXCLIPVOLUMES = 192,  // clip volumes of a view of a model with portal leaves
	BSP_VIEW_MAXCLIPVOLUMES_NOPORTALS = 2,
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
	CPlane3Dfp32 m_BackPlane;        // view z = back distance; beyond it is positive
	CPlane3Dfp32 m_FrontPlane;       // view z = front distance
	fp32 m_InvBackDist;
	fp32 m_BackDist;
	CBSP_SceneGraph* m_pSceneGraph; // of this view, for the scene-graph clip queries; not owned
	// Per tree node of the model set up last (m_pMarkedModel): m_iVisit when a visible
	// leaf lies in the node's subtree. The view-clip queries skip unmarked subtrees,
	// which hold no visible leaf, without changing any answer.
	TThinArray<int32> m_liNodeVisible;
	const void* m_pMarkedModel;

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
	// False when the node's subtree holds no visible leaf of the marked model (true when
	// the marks are of another model or missing).
	bool MayHoldVisible(const void* _pModel, int _iNode) const
	{
		if (_pModel != m_pMarkedModel || _iNode >= m_liNodeVisible.Len())
			return true;
		return m_liNodeVisible.GetBasePtr()[_iNode] == m_iVisit;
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
