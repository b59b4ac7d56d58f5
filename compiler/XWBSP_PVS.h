// Potentially-visible sets of the world model's structure tree (CXR_BSP_Model::PVS_Build,
// XWBSP_PVS.cpp).
//
// From every portal of a start leaf (the source portal, turned so that its back node
// is the start leaf) the build grows convex volumes of the space seen through the
// source portal and every portal crossed since, leaf by leaf through the portal graph;
// a leaf that receives a volume may be visible. A volume is a CSolid bounded by the
// separating planes between the source portal and the last portal crossed, by the
// start leaf's clip box and by the two portal planes turned round.
//
// The working state of one start leaf lives in a CPVSContext: per node its list of
// volumes and its mark word (the active mark XW_BSPNODE_VISITMARK, the excluded mark
// XW_BSPNODE_EXCLUDEDMARK), so that several start leaves can be worked out at once on
// different threads while the model itself is only read.
#ifndef XWBSP_PVS_H
#define XWBSP_PVS_H

#include "XWBSPModel.h"

// The field of CBSP_PortalLeaf that holds the bit count of the leaf's set.
#define XW_PVS_BITS m_lLeafHalves[0]

enum
{
	XW_PVS_MAXBITS = 0xFFFF,     // the bit count is a 16-bit field
	XW_PVS_GROWSTEP = 100000,    // grow step of m_lPVS
	XW_BUILDFLAG_NOPVS = 0x100,  // build flag: every set holds every leaf
	XW_PVSNODE_START = 0x0001,   // CPVSNodeInfo flag of the start leaf's entry
};

// One node's state while the set of a start leaf is built.
class CPVSNodeInfo : public CReferenceCount
{
public:
	uint16 m_Flags;            // XW_PVSNODE_START on the start leaf (informative only)
	TPtr<CSolid> m_spVolumes;  // head of the node's volumes; none contains another

	CPVSNodeInfo() : m_Flags(0) {}
};

// The state of one start leaf: node entries, node marks, the source portal and the
// clip box. A context is used by one thread at a time.
class CPVSContext : public CReferenceCount
{
public:
	TList_Vector<CPVSNodeInfo> m_lNodeInfo;   // one per node of the model
	TList_Vector<uint16> m_lMarks;            // per node its active and excluded marks
	// The current source portal (its back node is the start leaf): a portal of the
	// model's graph, reached through the plain pointer so that no thread but the
	// caller's counts references to it, or the reversed copy that m_spSourcePortal owns.
	const CPortal* m_pSourcePortal;
	TPtr<CPortal> m_spSourcePortal;
	TList_Vector<CPlane3Dfp64> m_lClipPlanes; // the box around every volume of the leaf
	int32 m_iClipLeaf;                        // the leaf whose box m_lClipPlanes holds (-1: none)
	bool m_bInFlood;                          // a flood runs (or was left by an exception)
	TList_Vector<int32> m_liVolumeNodes;      // nodes that received a volume (may repeat)

	// _nNodes clear entries and marks.
	explicit CPVSContext(int _nNodes);
	// Releases every volume and clears the node list of them.
	void ReleaseVolumes();
};

// The convex volume of the space seen from _Source through _Target (with _bReverseTarget
// the target's vertices are taken in reverse order), cut by the extra planes; null when
// either portal has fewer than 3 vertices or the volume closes to fewer than 4 planes.
// Every separating plane added has the source in front of it and the target behind.
TPtr<CSolid> PVS_CreateVisVolume(const CPortal& _Source, const CPortal& _Target, bool _bReverseTarget,
	const CPlane3Dfp64* _pExtraPlanes, int _nExtraPlanes);

#endif
