// The per-view state of a BSP world model: portal states and clip-volume storage.
#include "WBSPViewInstance.h"

#include <cstring>

// Sets up and tears down one view's storage and maintains its portal bits and clip-volume arrays.
// Construction leaves the arrays empty, so InitPortalStates and SetClipVolumeCapacity have to size
// them first. Until then SetPortalState ignores every index, while IsPortalStateOpen reports any
// non-negative state open. The raw volume and tag pointers follow their arrays only through
// SetClipVolumeCapacity.
CBSPModel_ViewInstance::CBSPModel_ViewInstance()
	: m_piClipVolumeTag(nullptr), m_pClipVolumes(nullptr), m_MaxClipVolumes(0), m_nClipVolumes(0), m_pPVS(nullptr),
	  m_MaxVisiblePL(0), m_nVisiblePL(0), m_iVisit(0), m_EyePos(0, 0, 0), m_BackPlane(CVec3Dfp32(0, 0, 0), 0),
	  m_FrontPlane(CVec3Dfp32(0, 0, 0), 0), m_InvBackDist(0), m_BackDist(0), m_pSceneGraph(nullptr),
	  m_ClipLeavesBound(), m_ClipBoxLoMax(), m_ClipBoxHiMin(), m_nClipLeaves(0), m_ClipLeavesVisit(0), m_pClipLeavesModel(nullptr),
	  m_pSceneGraphMarks(nullptr), m_nSceneGraphMarks(0), m_pSceneGraphMarked(nullptr),
	  m_SceneGraphMarkedGeneration(0), m_SceneGraphMarkedVisit(0), m_SceneGraphMarkWork(0), m_nSceneGraphMarkMisses(0),
	  m_SceneGraphInfiniteGeneration(0), m_SceneGraphInfiniteWork(0)
{
	m_RootClipVolume.Init(CVec3Dfp32(0, 0, 0));
	m_ModelToView.Unit();
	m_ModelMatrix.Unit();
	m_ViewToModel.Unit();
}

CBSPModel_ViewInstance::~CBSPModel_ViewInstance()
{
	m_lPortalStates.Destroy();
	m_liPLClipVolume.Destroy();
	m_liClipVolumeTag.Destroy();
	m_lClipVolumes.Clear();
	m_liVisiblePL.Destroy();
	m_lClipLeaves.Destroy();
	m_lClipLeafSplits.Destroy();
	m_lClipLeafGroups.Destroy();
	m_liClipLeafRecords.Destroy();
	m_lClipLeafRecordBits.Destroy();
	m_lSceneGraphMarks.Destroy();
	m_lSceneGraphInfinite.Destroy();
}

void CBSPModel_ViewInstance::InitPortalStates(int _nBytes)
{
	m_lPortalStates.SetLen(_nBytes);
	OpenAllPortalStates();
}

void CBSPModel_ViewInstance::OpenAllPortalStates()
{
	if (m_lPortalStates.Len())
		memset(m_lPortalStates.GetBasePtr(), 0xff, size_t(m_lPortalStates.Len()));
}

void CBSPModel_ViewInstance::SetPortalState(int _iState, bool _bOpen)
{
	// State 13 lands in byte 1 under mask 0x20. Clearing state 0 changes its bit, yet
	// IsPortalStateOpen still answers true for it.
	const int iByte = _iState >> 3;
	if (_iState < 0 || iByte >= m_lPortalStates.Len())
		return;
	uint8& Byte = m_lPortalStates.GetBasePtr()[iByte];
	const uint8 Bit = uint8(1 << (_iState & 7));
	Byte = _bOpen ? uint8(Byte | Bit) : uint8(Byte & ~Bit);
}

void CBSPModel_ViewInstance::SetClipVolumeCapacity(int _nMax)
{
	if (m_lClipVolumes.Len() != _nMax)
		m_lClipVolumes.SetLen(_nMax);
	if (m_liClipVolumeTag.Len() != _nMax)
		m_liClipVolumeTag.SetLen(_nMax);
	// SetLen can move the storage, so both raw pointers are taken again on each call.
	m_pClipVolumes = m_lClipVolumes.GetBasePtr();
	m_piClipVolumeTag = m_liClipVolumeTag.GetBasePtr();
	m_MaxClipVolumes = _nMax;
	// With the count at 0, GetPLClipVolume returns null for every leaf, even where
	// m_liPLClipVolume still holds old indices.
	m_nClipVolumes = 0;
}
