// The triangle-mesh core: construction, the cluster accessors with their deferred
// loads, and the mesh-level operations.
#include "XMDCommn.h"

#include "MFile.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "Raster/MTextureContainer_Plain.h"
#include "XRSkeleton.h"

MRTC_IMPLEMENT_UNREGISTERED(CTM_Cluster, CReferenceCount);

// Each deferred accessor opens its own CCFile through this, loads one block and closes it again.
// LoadAll on a deferred cluster with 3 stored vertex frames therefore opens the file up to 6 times
// for positions and normals alone.
void TM_OpenStream(CCFile& _File, const CStr& _FileName)
{
	_File.Open(_FileName, FILEMODE_READ | FILEMODE_BINARY);
}

// ---------------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------------
CTM_VertexFrame::CTM_VertexFrame()
	: m_BoundBox(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0)), m_BoundRadius(0), m_BoundCenter(0, 0, 0), m_Time(0),
	  m_FilePos(0), m_nStored(0)
{
}

// m_FilePos and m_nStored keep the target's own values. A frame copied while its data is still in
// the file gets empty lists, and a copy-constructed one has m_FilePos 0, so the accessors never
// fill it later; load the source first if the copy needs its data.
CTM_VertexFrame& CTM_VertexFrame::operator=(const CTM_VertexFrame& _Frame)
{
	// The lists are cleared before they are refilled from _Frame, so without this test a frame
	// assigned to itself would lose its elements.
	if (this == &_Frame)
		return *this;
	m_BoundBox = _Frame.m_BoundBox;
	m_BoundRadius = _Frame.m_BoundRadius;
	m_BoundCenter = _Frame.m_BoundCenter;
	m_Time = _Frame.m_Time;
	// Lists share their data when copied; a frame owns its elements.
	m_lVertices.Clear();
	m_lVertices.Add(_Frame.m_lVertices);
	m_lNormals.Clear();
	m_lNormals.Add(_Frame.m_lNormals);
	m_lTangentU.Clear();
	m_lTangentU.Add(_Frame.m_lTangentU);
	m_lTangentV.Clear();
	m_lTangentV.Add(_Frame.m_lTangentV);
	return *this;
}

// File position 0 leaves bit 31 clear, which GetTVertices takes as nothing stored.
CTM_TVertexFrame::CTM_TVertexFrame() : m_FilePos(0), m_nStored(0)
{
	m_TBound[0] = m_TBound[1] = m_TBound[2] = m_TBound[3] = 0.0f;
}

CTM_TVertexFrame& CTM_TVertexFrame::operator=(const CTM_TVertexFrame& _Frame)
{
	// As for vertex frames, clearing first would empty a frame assigned to itself.
	if (this == &_Frame)
		return *this;
	m_lTVertices.Clear();
	m_lTVertices.Add(_Frame.m_lTVertices);
	return *this;
}

// ---------------------------------------------------------------------------------
// CTM_Cluster
// ---------------------------------------------------------------------------------
CTM_Cluster::CTM_Cluster()
	: m_pMesh(nullptr), m_BoundBox(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0)), m_BoundRadius(0), m_AnimTime(0), m_VBID(0),
	  m_iSurface(0), m_FilePos_BoneDeform(0), m_FilePos_Triangles(0), m_FilePos_Primitives(0), m_FilePos_Edges(0),
	  m_FilePos_EdgeTris(0), m_FilePos_TriEdges(0), m_Flags(0)
{
}

// Answers an empty string for a cluster without a mesh, so an error message can still be built for
// it.
const char* CTM_Cluster::FileName() const
{
	return m_pMesh ? m_pMesh->m_FileName.Str() : "";
}

// Faults found during a later deferred load carry the same "CTriangleMeshCore::Read" label as
// those of the first read. The declaration is noreturn, so ThrowError must not come back.
void CTM_Cluster::ThrowCorrupt(const char* _pWhat) const
{
	ThrowError("CTriangleMeshCore::Read", CStr("Corrupt model. (%s) (%s)", _pWhat, FileName()).Str());
}

// The pointer leads into the array's own storage; do not keep it across a change to the number of
// frames.
CTM_VertexFrame* CTM_Cluster::GetFrame(int _iFrame)
{
	return (_iFrame >= 0 && _iFrame < m_lFrames.Len()) ? &m_lFrames.GetBasePtr()[_iFrame] : nullptr;
}

CTM_TVertexFrame* CTM_Cluster::GetTFrame(int _iFrame)
{
	return (_iFrame >= 0 && _iFrame < m_lTFrames.Len()) ? &m_lTFrames.GetBasePtr()[_iFrame] : nullptr;
}

// Frame 0 stands for the whole cluster. Calling GetVertices(0) first brings deferred positions in,
// so the length is read after the load; a cluster without frames answers 0.
int CTM_Cluster::GetNumVertices()
{
	return GetVertices(0) ? m_lFrames.GetBasePtr()[0].m_lVertices.Len() : 0;
}

CVec3Dfp32* CTM_Cluster::GetVertices(int _iFrame)
{
	CTM_VertexFrame* pFrame = GetFrame(_iFrame);
	if (!pFrame)
		return nullptr;
	// The file is touched only while the cluster is deferred, the list is still empty and bit 31
	// marks stored data. An m_FilePos of 0x80000140 means data at position 0x140, while 0x140
	// alone means none.
	if (IsDeferred() && !pFrame->m_lVertices.Len() && (pFrame->m_FilePos & TM_FILEPOS_HASDATA) && m_pMesh)
	{
		CCFile File;
		TM_OpenStream(File, m_pMesh->m_StreamFileName);
		// Stored positions are quantised in the mesh's box, so m_BoundBox must still be the box
		// the file was written with when this runs; a box changed earlier would shift and scale
		// the loaded vertices.
		pFrame->LoadVertices(&File, m_pMesh->m_BoundBox);
		File.Close();
	}
	return pFrame->m_lVertices.GetBasePtr();
}

CVec3Dfp32* CTM_Cluster::GetNormals(int _iFrame)
{
	CTM_VertexFrame* pFrame = GetFrame(_iFrame);
	if (!pFrame)
		return nullptr;
	// Normals have their own test and load, so asking for positions does not bring them in.
	if (IsDeferred() && !pFrame->m_lNormals.Len() && (pFrame->m_FilePos & TM_FILEPOS_HASDATA) && m_pMesh)
	{
		CCFile File;
		TM_OpenStream(File, m_pMesh->m_StreamFileName);
		pFrame->LoadNormals(&File);
		File.Close();
	}
	return pFrame->m_lNormals.GetBasePtr();
}

CVec2Dfp32* CTM_Cluster::GetTVertices(int _iTFrame)
{
	CTM_TVertexFrame* pFrame = GetTFrame(_iTFrame);
	if (!pFrame)
		return nullptr;
	if (IsDeferred() && !pFrame->m_lTVertices.Len() && (pFrame->m_FilePos & TM_FILEPOS_HASDATA) && m_pMesh)
	{
		CCFile File;
		TM_OpenStream(File, m_pMesh->m_StreamFileName);
		pFrame->LoadTVertices(&File);
		File.Close();
	}
	return pFrame->m_lTVertices.GetBasePtr();
}

CVec3Dfp32* CTM_Cluster::GetTangentU(int _iFrame)
{
	// Only frame 0 is tested, because the tangents of all frames are computed together. The length
	// check guards the access to element 0, and the test comes before _iFrame is checked, so even
	// an index out of range can start the computation.
	if (m_lFrames.Len() && !m_lFrames.GetBasePtr()[0].m_lTangentU.Len())
		CreateTangents();
	CTM_VertexFrame* pFrame = GetFrame(_iFrame);
	return pFrame ? pFrame->m_lTangentU.GetBasePtr() : nullptr;
}

CVec3Dfp32* CTM_Cluster::GetTangentV(int _iFrame)
{
	if (m_lFrames.Len() && !m_lFrames.GetBasePtr()[0].m_lTangentV.Len())
		CreateTangents();
	CTM_VertexFrame* pFrame = GetFrame(_iFrame);
	return pFrame ? pFrame->m_lTangentV.GetBasePtr() : nullptr;
}

// One accessor pattern for the five index lists: load when deferred, empty and stored.
#define TM_DEFERRED_LIST(List, FilePos, Loader)                        \
	if (IsDeferred() && !List.Len() && FilePos && m_pMesh)             \
	{                                                                  \
		CCFile File;                                                   \
		TM_OpenStream(File, m_pMesh->m_StreamFileName);                \
		Loader(&File);                                                 \
		File.Close();                                                  \
	}

// Count and pointer accessors both run the load, so callers may use them in either order.
int CTM_Cluster::GetNumTriangles()
{
	TM_DEFERRED_LIST(m_lTriangles, m_FilePos_Triangles, LoadTriangles);
	return m_lTriangles.Len();
}
CTM_Triangle* CTM_Cluster::GetTriangles()
{
	TM_DEFERRED_LIST(m_lTriangles, m_FilePos_Triangles, LoadTriangles);
	return m_lTriangles.GetBasePtr();
}
int CTM_Cluster::GetNumPrimitives()
{
	TM_DEFERRED_LIST(m_liPrimitives, m_FilePos_Primitives, LoadPrimitives);
	return m_liPrimitives.Len();
}
uint16* CTM_Cluster::GetPrimitives()
{
	TM_DEFERRED_LIST(m_liPrimitives, m_FilePos_Primitives, LoadPrimitives);
	return m_liPrimitives.GetBasePtr();
}
int CTM_Cluster::GetNumEdges()
{
	TM_DEFERRED_LIST(m_lEdges, m_FilePos_Edges, LoadEdges);
	return m_lEdges.Len();
}
CTM_Edge* CTM_Cluster::GetEdges()
{
	TM_DEFERRED_LIST(m_lEdges, m_FilePos_Edges, LoadEdges);
	return m_lEdges.GetBasePtr();
}
// This block is stored apart from the edges, so its count can differ from GetNumEdges. Code that
// walks both lists in parallel, as Cluster_RenderProjection does, must compare the counts first.
int CTM_Cluster::GetNumEdgeTris()
{
	TM_DEFERRED_LIST(m_lEdgeTris, m_FilePos_EdgeTris, LoadEdgeTris);
	return m_lEdgeTris.Len();
}
CTM_EdgeTris* CTM_Cluster::GetEdgeTris()
{
	TM_DEFERRED_LIST(m_lEdgeTris, m_FilePos_EdgeTris, LoadEdgeTris);
	return m_lEdgeTris.GetBasePtr();
}
int CTM_Cluster::GetNumTriEdges()
{
	TM_DEFERRED_LIST(m_lTriEdges, m_FilePos_TriEdges, LoadTriEdges);
	return m_lTriEdges.Len();
}
CTM_TriEdges* CTM_Cluster::GetTriEdges()
{
	TM_DEFERRED_LIST(m_lTriEdges, m_FilePos_TriEdges, LoadTriEdges);
	return m_lTriEdges.GetBasePtr();
}
#undef TM_DEFERRED_LIST

// Bone data loads as one block: vertex info, influences and the matrix map.
#define TM_DEFERRED_BONES(bNeed)                                                              \
	if (IsDeferred() && (m_Flags & TM_CLUSTER_BONEDEFORM) && m_FilePos_BoneDeform && m_pMesh && (bNeed)) \
	{                                                                                         \
		CCFile File;                                                                          \
		TM_OpenStream(File, m_pMesh->m_StreamFileName);                                       \
		LoadBoneDeform(&File);                                                                \
		File.Close();                                                                         \
	}

int CTM_Cluster::GetNumBDVertexInfo()
{
	TM_DEFERRED_BONES(!m_lBDVertexInfo.Len());
	return m_lBDVertexInfo.Len();
}
CTM_BDVertexInfo* CTM_Cluster::GetBDVertexInfo()
{
	TM_DEFERRED_BONES(!m_lBDVertexInfo.Len());
	return m_lBDVertexInfo.GetBasePtr();
}
int CTM_Cluster::GetNumBDInfluence()
{
	// The vertex info decides for the influences too, as both arrive in one load. A cluster whose
	// vertex info is present but whose influence list is empty does not reopen the file here.
	TM_DEFERRED_BONES(!m_lBDVertexInfo.Len());
	return m_lBDInfluence.Len();
}
CTM_BDInfluence* CTM_Cluster::GetBDInfluence()
{
	TM_DEFERRED_BONES(!m_lBDVertexInfo.Len());
	return m_lBDInfluence.GetBasePtr();
}
int CTM_Cluster::GetNumBDMatrixMap()
{
	// An empty map alone is no reason to load. With vertex info present and TM_CLUSTER_MATRIXMAP
	// clear, the cluster simply has no map and the file stays closed; with the flag set, a map is
	// expected and the block is read again.
	TM_DEFERRED_BONES(!m_liBDMatrixMap.Len() && (!m_lBDVertexInfo.Len() || (m_Flags & TM_CLUSTER_MATRIXMAP)));
	return m_liBDMatrixMap.Len();
}
uint8* CTM_Cluster::GetBDMatrixMap()
{
	TM_DEFERRED_BONES(!m_liBDMatrixMap.Len() && (!m_lBDVertexInfo.Len() || (m_Flags & TM_CLUSTER_MATRIXMAP)));
	return m_liBDMatrixMap.GetBasePtr();
}
#undef TM_DEFERRED_BONES

// The accessors are called for their side effect, and influences come with the vertex info. If a
// load throws, the deferred flag is still set, and a second call skips the lists already filled.
void CTM_Cluster::LoadAll()
{
	if (!IsDeferred())
		return;
	for (int i = 0; i < m_lFrames.Len(); i++)
	{
		GetVertices(i);
		GetNormals(i);
	}
	for (int i = 0; i < m_lTFrames.Len(); i++)
		GetTVertices(i);
	GetTriangles();
	GetPrimitives();
	GetEdges();
	GetEdgeTris();
	GetTriEdges();
	GetBDVertexInfo();
	GetBDMatrixMap();
	// Everything is in memory now: later accessors must not reread the file, which may
	// be rewritten in place with other positions.
	m_Flags &= ~uint32(TM_CLUSTER_DEFERRED);
}

// ---------------------------------------------------------------------------------
// CTriangleMeshCore
// ---------------------------------------------------------------------------------
CTriangleMeshCore::CTriangleMeshCore()
	: m_RenderFlags(0), m_MeshFlags(0), m_BoundRadius(0), m_BoundBox(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0)),
	  m_nClusters(0)
{
}

// Defined here because the mesh header only declares CXR_Skeleton and CTextureContainer_Plain, and
// the smart pointers to them need the complete types when they are destroyed.
CTriangleMeshCore::~CTriangleMeshCore()
{
}

void CTriangleMeshCore::Clear()
{
	m_RenderFlags = 0;
	m_lLODBias.Clear();
	// Only the list's references go. A cluster still held elsewhere keeps its unowned m_pMesh, so
	// the mesh must outlive it.
	m_lspClusters.Clear();
	m_lSolids.SetLen(0);
	m_lspSurfaces.Clear();
	m_spSkeleton = nullptr;
	m_spTextures = nullptr;
}

CTM_Cluster* CTriangleMeshCore::GetCluster(int _iCluster)
{
	if (_iCluster >= m_lspClusters.Len())
		return nullptr;
	return m_lspClusters[_iCluster];
}

void CTriangleMeshCore::LoadAll()
{
	for (int i = 0; i < m_lspClusters.Len(); i++)
		m_lspClusters[i]->LoadAll();
	// The shadow cluster is a member of the shadow data and not in m_lspClusters, so the loop
	// above does not reach it.
	if (m_spShadowData)
		m_spShadowData->m_ShadowCluster.LoadAll();
}
