// CXR_BSP_Model potentially-visible sets: the volume flood through the portal graph of
// the structure tree and the packing of one bit string per leaf into m_lPVS.
//
// Threads: the floods are independent, those of one start leaf too (each starts from
// a clean context, and a leaf's set is the union of the floods from its portals). Each
// worker thread keeps a CPVSContext of its own (volumes and node marks), reads the
// nodes, planes and portals of the model and never changes them; shared portals are
// only reached through plain pointers, so no reference count of the model is touched
// off the calling thread. Every set has its place in m_lPVS from the start (the sets
// follow each other in tree order, all of one size), and the worker that ends a leaf's
// last flood writes the leaf's set there; the calling thread, which also runs floods
// between its commits, fills the portal-leaf records, logs and advances the progress in
// tree order, so the bytes and the log are those of a run on one thread.
#include "XWBSP_PVS.h"

#include "MRTC_Misc.h"
#include "MRTC_WorkerPool.h"
#include "ZDK_Workers.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <charconv>
#include <atomic>

namespace
{
const fp64 g_NodeSideEpsilon = 0.01;    // the source portal against node planes
const fp64 g_VolumeEpsilon = 0.001;     // portal points against volume planes
const fp64 g_CollinearEpsilon = 0.01;   // cross-product length of three points on a line
const fp64 g_ClipBoxMargin = 5000.0;    // the clip box around the start leaf's portals

// Side mask of points against a plane: 1 some point in front by more than the
// epsilon, 2 some point behind by more than it.
int SideMask(const CPlane3Dfp64& _Plane, const CVec3Dfp64* _pV, int _nV, fp64 _Epsilon)
{
	int Mask = 0;
	for (int i = 0; i < _nV; i++)
	{
		const fp64 d = _Plane.Distance(_pV[i]);
		if (d > _Epsilon)
			Mask |= 1;
		else if (d < -_Epsilon)
			Mask |= 2;
	}
	return Mask;
}

// The normal (b - a) x (c - a) of three points, unnormalised.
CVec3Dfp64 Cross3(const CVec3Dfp64& _a, const CVec3Dfp64& _b, const CVec3Dfp64& _c)
{
	CVec3Dfp64 e1 = _b - _a, e2 = _c - _a, n;
	e1.CrossProduct(e2, n);
	return n;
}

// The plane through a, b, c with the normal (b - a) x (c - a).
CPlane3Dfp64 PlaneThrough(const CVec3Dfp64& _a, const CVec3Dfp64& _b, const CVec3Dfp64& _c)
{
	CPlane3Dfp64 Plane;
	Plane.Create(_a, _b, _c);
	return Plane;
}

// Adds the candidate plane, turned so that the source lies in front and the target
// behind, when it separates them; else nothing.
void AddSeparatingPlane(CSolid& _Volume, const CPlane3Dfp64& _Q, const CVec3Dfp64* _pS, int _nS,
	const CVec3Dfp64* _pT, int _nT)
{
	const int s = SideMask(_Q, _pS, _nS, g_VolumeEpsilon);
	const int t = SideMask(_Q, _pT, _nT, g_VolumeEpsilon);
	if (!(s & 2) && !(t & 1))
		_Volume.AddPlane(_Q);
	else if (!(s & 1) && !(t & 2))
		_Volume.AddPlane(CPlane3Dfp64(-_Q.n, -_Q.d));
}

// A leaf's log line, "PVS_Create <leaf>, PL <portal leaf>", written out directly: the
// calling thread writes one per leaf, most of them after the last flood, where the
// general formatting took most of the time the build spends alone.
CStr LeafLogLine(int _iLeaf, int _iPortalLeaf)
{
	static const char s_Head[] = "PVS_Create ";
	static const char s_Middle[] = ", PL ";
	char Line[sizeof(s_Head) + sizeof(s_Middle) + 24];
	char* const pEnd = Line + sizeof(Line);
	char* p = std::copy(s_Head, s_Head + sizeof(s_Head) - 1, Line);
	p = std::to_chars(p, pEnd, _iLeaf).ptr;
	p = std::copy(s_Middle, s_Middle + sizeof(s_Middle) - 1, p);
	p = std::to_chars(p, pEnd, _iPortalLeaf).ptr;
	CStr Text;
	Text.Capture(Line, int(p - Line));
	return Text;
}

// Packs one byte per bit (bit j = _lVis[j] & 1, least significant first).
void PackBits(const TList_Vector<uint8>& _lVis, std::vector<uint8>& _lBytes)
{
	const int nBits = _lVis.Len();
	_lBytes.assign(size_t(nBits >> 3), 0);
	for (int j = 0; j < nBits; j++)
		if (_lVis[j] & 1)
			_lBytes[size_t(j >> 3)] |= uint8(1 << (j & 7));
}
} // namespace

// ---------------------------------------------------------------------------------
// CPVSContext
// ---------------------------------------------------------------------------------
CPVSContext::CPVSContext(int _nNodes) : m_pSourcePortal(nullptr), m_iClipLeaf(-1), m_bInFlood(false)
{
	m_lNodeInfo.SetLen(_nNodes);
	m_lMarks.SetLen(_nNodes);
	for (int i = 0; i < _nNodes; i++)
		m_lMarks[i] = 0;
}

void CPVSContext::ReleaseVolumes()
{
	for (int k = 0; k < m_liVolumeNodes.Len(); k++)
		m_lNodeInfo[m_liVolumeNodes[k]].m_spVolumes = nullptr;
	m_liVolumeNodes.Clear();
}

// ---------------------------------------------------------------------------------
// The visible volume between two portals
// ---------------------------------------------------------------------------------
TPtr<CSolid> PVS_CreateVisVolume(const CPortal& _Source, const CPortal& _Target, bool _bReverseTarget,
	const CPlane3Dfp64* _pExtraPlanes, int _nExtraPlanes)
{
	const int nS = _Source.m_lVertices.Len();
	const int nT = _Target.m_lVertices.Len();
	if (nS < 3 || nT < 3)
		return nullptr;
	const CVec3Dfp64* pS = _Source.m_lVertices.GetBasePtr();
	std::vector<CVec3Dfp64> lT(static_cast<size_t>(nT));
	for (int j = 0; j < nT; j++)
		lT[size_t(j)] = _Target.m_lVertices[_bReverseTarget ? nT - 1 - j : j];
	const CVec3Dfp64* pT = lT.data();

	TPtr<CSolid> spV = new CSolid;
	if (!spV)
		throw CCExceptionMemory(nullptr, "PVS_CreateVisVolume", MRTC_LOCATION);

	// Planes through an edge of the source and a vertex of the target.
	for (int i = 1; i <= nS; i++)
	{
		const CVec3Dfp64& a = pS[i - 1];
		const CVec3Dfp64& b = pS[i % nS];
		for (int k = 0; k < nT; k++)
			if (Cross3(b, a, pT[k]).Length() >= g_CollinearEpsilon)
				AddSeparatingPlane(*spV, PlaneThrough(b, a, pT[k]), pS, nS, pT, nT);
	}
	// Planes through a vertex of the source and an edge of the target.
	for (int k = 0; k < nS; k++)
		for (int j = 1; j <= nT; j++)
		{
			const CVec3Dfp64& a = pT[j - 1];
			const CVec3Dfp64& b = pT[j % nT];
			if (Cross3(pS[k], a, b).Length() >= g_CollinearEpsilon)
				AddSeparatingPlane(*spV, PlaneThrough(pS[k], a, b), pS, nS, pT, nT);
		}

	for (int i = 0; i < _nExtraPlanes; i++)
		spV->AddPlane(_pExtraPlanes[i]);
	// The two portal planes turned round: the volume lies beyond the target and in
	// front of the source.
	spV->AddPlane(PlaneThrough(pT[0], pT[2], pT[1]));
	spV->AddPlane(PlaneThrough(pS[0], pS[2], pS[1]));
	spV->UpdateMesh();
	if (spV->GetNumPlanes() < 4)
		return nullptr;
	return spV;
}

// ---------------------------------------------------------------------------------
// Volumes and marks of a context
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::PVS_AddVisVolume(CPVSContext& _Context, int _iNode, TPtr<CSolid> _spVolume)
{
	if (!_spVolume)
		return;
	CPVSNodeInfo& Info = _Context.m_lNodeInfo[_iNode];
	for (CSolid* pB = Info.m_spVolumes; pB; pB = pB->m_spNext)
		if (pB->Contains(*_spVolume))
			return;

	// The old volumes are held here while the list is rebuilt behind the new head.
	std::vector<TPtr<CSolid>> lspOld;
	for (CSolid* pB = Info.m_spVolumes; pB; pB = pB->m_spNext)
		lspOld.push_back(pB);
	for (TPtr<CSolid>& spB : lspOld)
		spB->Unlink();
	Info.m_spVolumes = _spVolume;
	for (TPtr<CSolid>& spB : lspOld)
		if (!_spVolume->Contains(*spB))
			spB->InsertAfter(_spVolume);
	_Context.m_liVolumeNodes.Add(_iNode);
}

void CXR_BSP_Model::PVS_MarkNodePath(CPVSContext& _Context, int _iNode)
{
	const CBSP_NodeZdk* pNodes = GetNodeCache();
	uint16* pMarks = _Context.m_lMarks.GetBasePtr();
	const int nNodes = m_lNodes.Len();
	while (_iNode > 0 && _iNode < nNodes && !(pMarks[_iNode] & XW_BSPNODE_VISITMARK))
	{
		pMarks[_iNode] |= XW_BSPNODE_VISITMARK;
		_iNode = pNodes[_iNode].m_iParent;
	}
}

// ---------------------------------------------------------------------------------
// Seeding and flood
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::PVS_SeedNeighbour(CPVSContext& _Context, int _iLeaf, const CPortal& _Source)
{
	const CPortalHeads& Heads = m_lspPortalsA;
	const int iN = _Source.m_iNodeFront;
	if (iN <= 0 || iN >= Heads.Len())
		return;
	for (const CPortal* p = Heads[iN]; p; p = p->GetNext(iN))
	{
		if (p->IsCoplanar(_Source) || p->GetOtherNode(iN) == _iLeaf)
			continue;
		TPtr<CSolid> spV = PVS_CreateVisVolume(_Source, *p, iN == p->m_iNodeFront, _Context.m_lClipPlanes.GetBasePtr(),
			_Context.m_lClipPlanes.Len());
		const int iM = p->GetOtherNode(iN);
		if (!spV || iM <= 0 || iM >= Heads.Len())
			continue;
		PVS_AddVisVolume(_Context, iM, spV);
		for (const CPortal* q = Heads[iM]; q; q = q->GetNext(iM))
			PVS_MarkNodePath(_Context, q->GetOtherNode(iM));
	}
}

void CXR_BSP_Model::PVS_Flood_r(CPVSContext& _Context, int _iNode)
{
	if (_iNode <= 0 || _iNode >= m_lNodes.Len())
		return;
	const uint16 Mark = _Context.m_lMarks[_iNode];
	if (!(Mark & XW_BSPNODE_VISITMARK) || (Mark & XW_BSPNODE_EXCLUDEDMARK))
		return;
	const CPortal& S = *_Context.m_pSourcePortal;
	const CBSP_NodeZdk Node = m_lNodes[_iNode];
	if (Node.IsNode())
	{
		const int Side = SideMask(m_lPlanes[Node.m_iPlane], S.m_lVertices.GetBasePtr(), S.m_lVertices.Len(), g_NodeSideEpsilon);
		if (Side == 3)
		{
			PVS_Flood_r(_Context, Node.m_iFront);
			PVS_Flood_r(_Context, Node.m_iBack);
			PVS_Flood_r(_Context, Node.m_iFront);
		}
		else if (Side & 1)
		{
			PVS_Flood_r(_Context, Node.m_iFront);
			PVS_Flood_r(_Context, Node.m_iBack);
		}
		else
		{
			PVS_Flood_r(_Context, Node.m_iBack);
			PVS_Flood_r(_Context, Node.m_iFront);
		}
		return;
	}

	const CPortalHeads& Heads = m_lspPortalsA;
	if (_iNode >= Heads.Len())
		return;
	bool bAnyVolumes = false;
	for (const CPortal* l = Heads[_iNode]; l && !bAnyVolumes; l = l->GetNext(_iNode))
	{
		const int m = l->GetOtherNode(_iNode);
		bAnyVolumes = m > 0 && m < m_lNodes.Len() && _Context.m_lNodeInfo[m].m_spVolumes;
	}
	if (!bAnyVolumes)
		return;

	for (const CPortal* l = Heads[_iNode]; l; l = l->GetNext(_iNode))
	{
		const int m = l->GetOtherNode(_iNode);
		if (m <= 0 || m >= m_lNodes.Len() || (_Context.m_lMarks[m] & XW_BSPNODE_EXCLUDEDMARK))
			continue;
		if (!_Context.m_lNodeInfo[m].m_spVolumes)
			continue;
		TPtr<CSolid> spPortalVolume;
		bool bMade = false;
		for (CSolid* pA = _Context.m_lNodeInfo[m].m_spVolumes; pA; pA = pA->m_spNext)
		{
			if (pA->IsPolygonOutside(l->m_lVertices.GetBasePtr(), nullptr, l->m_lVertices.Len(), g_VolumeEpsilon))
				continue;
			if (!bMade)
			{
				bMade = true;
				spPortalVolume = PVS_CreateVisVolume(S, *l, _iNode == l->m_iNodeBack, _Context.m_lClipPlanes.GetBasePtr(),
					_Context.m_lClipPlanes.Len());
			}
			if (!spPortalVolume)
				break;
			TPtr<CSolid> spX = pA->CSG_And(*spPortalVolume);
			if (spX)
				PVS_AddVisVolume(_Context, _iNode, spX);
		}
	}

	if (_Context.m_lNodeInfo[_iNode].m_spVolumes)
		for (const CPortal* l = Heads[_iNode]; l; l = l->GetNext(_iNode))
			PVS_MarkNodePath(_Context, l->GetOtherNode(_iNode));
}

// ---------------------------------------------------------------------------------
// One start leaf
// ---------------------------------------------------------------------------------
int CXR_BSP_Model::PVS_GetNumBits() const
{
	const int nBits = (m_lPortalLeaves.Len() + 7) & ~7;
	if (nBits > XW_PVS_MAXBITS)
		throw CCException(this, "PVS_Build", MRTC_LOCATION,
			CStr("PVS of %d bits exceeds the limit of %d bits.", nBits, int(XW_PVS_MAXBITS)).Str(), 0);
	return nBits;
}

namespace
{
// The clip box of a start leaf: every portal vertex of the leaf, grown on every side.
// Every flood of the leaf uses the same box.
void SetLeafClipBox(const CXR_BSP_Model& _Model, CPVSContext& _Context, int _iLeaf)
{
	const CPortalHeads& Heads = _Model.m_lspPortalsA;
	CVec3Dfp64 Min(1.0e300, 1.0e300, 1.0e300), Max(-1.0e300, -1.0e300, -1.0e300);
	for (const CPortal* p = Heads[_iLeaf]; p; p = p->GetNext(_iLeaf))
		for (int v = 0; v < p->m_lVertices.Len(); v++)
			for (int k = 0; k < 3; k++)
			{
				Min.k[k] = std::min(Min.k[k], p->m_lVertices[v].k[k]);
				Max.k[k] = std::max(Max.k[k], p->m_lVertices[v].k[k]);
			}
	const CVec3Dfp64 Margin(g_ClipBoxMargin, g_ClipBoxMargin, g_ClipBoxMargin);
	CSolid Box;
	Box.CreateFromBox(Min - Margin, Max + Margin);
	_Context.m_lClipPlanes.Clear();
	for (int i = 0; i < Box.GetNumPlanes(); i++)
		_Context.m_lClipPlanes.Add(Box.m_lspPlanes[i]->m_Plane);
	_Context.m_iClipLeaf = _iLeaf;
}

// The part of a start leaf's set that one of its portals gives: the neighbour behind
// it and every portal leaf that a volume seen through it reaches. The context's marks
// are clear before and after, and it keeps no volume, so the floods of a leaf's portals
// are independent of each other and of their order: the leaf's set is their union.
// Appends the bits it sets (they may repeat) to _liBits.
void FloodFromPortal(CXR_BSP_Model& _Model, CPVSContext& _Context, int _iLeaf, const CPortal* _p, int _nBits,
	std::vector<int32>& _liBits)
{
	const CBSP_NodeZdk* pNodes = _Model.GetNodeCache();
	if (_Context.m_iClipLeaf != _iLeaf)
		SetLeafClipBox(_Model, _Context, _iLeaf);
	_Context.m_bInFlood = true;
	_Context.m_lNodeInfo[_iLeaf].m_Flags |= XW_PVSNODE_START;

	const int iN = _p->GetOtherNode(_iLeaf);
	const int iNPL = (iN > 0) ? pNodes[iN].m_iPortalLeaf : 0;
	if (iNPL < _nBits)
		_liBits.push_back(iNPL);

	// The source portal faces away from the start leaf.
	if (_p->m_iNodeBack == _iLeaf)
	{
		_Context.m_spSourcePortal = nullptr;
		_Context.m_pSourcePortal = _p;
	}
	else
	{
		_Context.m_spSourcePortal = _p->Duplicate(true);
		_Context.m_pSourcePortal = _Context.m_spSourcePortal;
	}

	uint16* pMarks = _Context.m_lMarks.GetBasePtr();
	_Model.ClearNodeMarks_r(1, pMarks);
	_Model.PVS_MarkNodePath(_Context, _iLeaf);
	_Model.PVS_SeedNeighbour(_Context, _iLeaf, *_Context.m_pSourcePortal);
	if (iN > 0)
		pMarks[iN] |= XW_BSPNODE_EXCLUDEDMARK;
	_Model.PVS_Flood_r(_Context, 1);
	_Model.ClearNodeMarks_r(1, pMarks);
	if (iN > 0)
		pMarks[iN] &= uint16(~XW_BSPNODE_EXCLUDEDMARK);

	for (int k = 0; k < _Context.m_liVolumeNodes.Len(); k++)
	{
		const int i = _Context.m_liVolumeNodes[k];
		const int iVPL = pNodes[i].m_iPortalLeaf;
		if (iVPL != 0 && iVPL < _nBits && _Context.m_lNodeInfo[i].m_spVolumes)
			_liBits.push_back(iVPL);
	}
	_Context.ReleaseVolumes();
	_Context.m_spSourcePortal = nullptr;
	_Context.m_pSourcePortal = nullptr;
	_Context.m_lNodeInfo[_iLeaf].m_Flags &= uint16(~XW_PVSNODE_START);
	_Context.m_bInFlood = false;
}

// The context of the floods on this thread, kept from one build to the next: a
// context for every build costs a node list per worker, made on the worker and released
// on the calling thread, which is a large part of a small build. Between floods a
// context holds no mark and no volume; one that a flood left (an exception) is made
// anew, and so is one of another node count. The clip box is forgotten at every build.
CPVSContext& ThreadContext(int _nNodes, uint32 _Build)
{
	struct CKept
	{
		TPtr<CPVSContext> m_spContext;
		uint32 m_Build = 0;
	};
	thread_local CKept t_Kept;
	if (!t_Kept.m_spContext || t_Kept.m_spContext->m_bInFlood || t_Kept.m_spContext->m_lMarks.Len() != _nNodes)
	{
		t_Kept.m_spContext = nullptr;
		t_Kept.m_spContext = new CPVSContext(_nNodes);
		if (!t_Kept.m_spContext)
			throw CCExceptionMemory(nullptr, "Portal_Create", MRTC_LOCATION);
	}
	if (t_Kept.m_Build != _Build)
	{
		t_Kept.m_Build = _Build;
		t_Kept.m_spContext->m_iClipLeaf = -1;
	}
	return *t_Kept.m_spContext;
}

// Numbers the builds for the kept contexts.
std::atomic<uint32> g_BuildSerial {0};

// Whether a leaf's set needs floods: it has portals and visibility is built.
bool LeafHasFloods(const CXR_BSP_Model& _Model, int _iLeaf)
{
	return !(_Model.m_BuildFlags & XW_BUILDFLAG_NOPVS) && _iLeaf < _Model.m_lspPortalsA.Len() && _Model.m_lspPortalsA[_iLeaf];
}
} // namespace

void CXR_BSP_Model::PVS_CreateLeafSet(CPVSContext& _Context, int _iLeaf, TList_Vector<uint8>& _lVis)
{
	const int nBits = PVS_GetNumBits();
	_lVis.SetLen(nBits);
	if (m_BuildFlags & XW_BUILDFLAG_NOPVS)
	{
		for (int j = 0; j < nBits; j++)
			_lVis[j] = 1;
		return;
	}
	for (int j = 0; j < nBits; j++)
		_lVis[j] = 0;
	const CBSP_NodeZdk* pNodes = GetNodeCache();
	const int iPL = pNodes[_iLeaf].m_iPortalLeaf;
	if (iPL < nBits)
		_lVis[iPL] = 1;
	if (!LeafHasFloods(*this, _iLeaf))
		return;

	// The context may have served another model: its box is made anew.
	SetLeafClipBox(*this, _Context, _iLeaf);
	std::vector<int32> liBits;
	for (const CPortal* p = m_lspPortalsA[_iLeaf]; p; p = p->GetNext(_iLeaf))
		FloodFromPortal(*this, _Context, _iLeaf, p, nBits, liBits);
	for (int32 iBit : liBits)
		_lVis[iBit] = 1;
}

// Appends one leaf's packed set and points its portal-leaf record at it. Record 0 is
// the reserved record: a leaf without a record of its own leaves it alone.
static void AppendLeafSet(CXR_BSP_Model& _Model, int _iLeaf, int _nBits, const std::vector<uint8>& _lBytes)
{
	const int iPL = _Model.m_lNodes[_iLeaf].m_iPortalLeaf;
	if (iPL > 0 && iPL < _Model.m_lPortalLeaves.Len())
	{
		CBSP_PortalLeaf& Rec = _Model.m_lPortalLeaves[iPL];
		Rec.m_iPVS = _Model.m_lPVS.Len();
		Rec.XW_PVS_BITS = uint16(_nBits);
	}
	// One insertion for the whole set (it grows the list in the same steps as adding
	// byte by byte would).
	if (!_lBytes.empty())
		_Model.m_lPVS.Insertx(_Model.m_lPVS.Len(), _lBytes.data(), int(_lBytes.size()));
}

void CXR_BSP_Model::Portal_Create(int _iLeaf)
{
	MRTC_IncProgress();
	TPtr<CPVSContext> spContext = new CPVSContext(m_lNodes.Len());
	if (!spContext)
		throw CCExceptionMemory(this, "Portal_Create", MRTC_LOCATION);
	LogToSystemLog(CStr("PVS_Create %d, PL %d", _iLeaf, int(m_lNodes[_iLeaf].m_iPortalLeaf)));
	TList_Vector<uint8> lVis;
	PVS_CreateLeafSet(*spContext, _iLeaf, lVis);
	std::vector<uint8> lBytes;
	PackBits(lVis, lBytes);
	AppendLeafSet(*this, _iLeaf, lVis.Len(), lBytes);
}

namespace
{
// One link of the portal graph: the node behind a portal and the portal's centre.
struct CFloodLink
{
	int32 m_iNode;
	CVec3Dfp64 m_Centre;
};

// A unit of a build: the flood from one portal of a leaf, or a leaf with nothing to flood.
struct CBuildUnit
{
	int32 m_iLeaf;            // index into the build's leaves
	const CPortal* m_pPortal; // the source portal of the flood, null for none
	bool m_bFirst, m_bLast;   // the first and the last unit of its leaf
};

// The lists a build works with on the calling thread, kept from one build to the next
// with their room (as large as for the largest model built on the thread). Made anew
// for every build, they were the first larger blocks the calling thread asked the C
// heap for after the floods of its last build, and such a request first merges every
// small block those floods gave back: that took longer than the rest of the set-up,
// while the pool's threads waited for it.
struct CBuildLists
{
	std::vector<int32> m_liStack, m_liLeaves, m_liItemUnit, m_liLeafFirstUnit, m_liLeafFloodsLeft;
	std::vector<CBuildUnit> m_lUnits;
	std::vector<std::pair<int32, const CPortal*>> m_lFloods, m_lOrderedFloods;
	std::vector<std::vector<int32>> m_lliUnitBits;
	std::vector<uint8> m_lUnitDone;
	// OrderFloods
	std::vector<CFloodLink> m_lLinks;
	std::vector<int32> m_liFirstLink, m_liStamp, m_liDepth, m_liQueue, m_liOrdered;
	std::vector<std::pair<int32, int32>> m_lOrder;
};

CBuildLists& ThreadBuildLists()
{
	thread_local CBuildLists t_Lists;
	return t_Lists;
}
} // namespace

// Numbers the floods for the workers, costliest first by an estimate, when there are
// few per worker: there the order decides how long the last workers run alone (with many
// the last floods are short beside the whole build, and tree order is kept). A flood
// costs about as much as the leaves it reaches; the estimate counts the leaves within
// five portal steps of the neighbour that lie on the far side of the source portal, as
// seen from the start leaf. Only the order of the work changes, never its results.
// _lFloods holds the start leaf and the source portal of each item, _liItemUnit the
// unit of each item; both are put in the new order.
static void OrderFloods(const CXR_BSP_Model& _Model, std::vector<std::pair<int32, const CPortal*>>& _lFloods,
	std::vector<int32>& _liItemUnit, int _nWorkers, CBuildLists& _Lists)
{
	enum
	{
		MAXFLOODSPERWORKER = 16,
		ESTIMATEDEPTH = 5,
	};
	const int nItems = int(_liItemUnit.size());
	if (nItems > MAXFLOODSPERWORKER * _nWorkers || nItems < 2)
		return;
	const CPortalHeads& Heads = _Model.m_lspPortalsA;
	const int nHeads = Heads.Len();
	// Every node's neighbours through its portals with the portals' centres, in one list.
	std::vector<CFloodLink>& lLinks = _Lists.m_lLinks;
	std::vector<int32>& liFirstLink = _Lists.m_liFirstLink;
	lLinks.clear();
	liFirstLink.assign(size_t(nHeads) + 1, 0);
	for (int i = 0; i < nHeads; i++)
	{
		liFirstLink[size_t(i)] = int32(lLinks.size());
		if (i > 0)
			for (const CPortal* p = Heads[i]; p; p = p->GetNext(i))
			{
				CVec3Dfp64 c(0.0, 0.0, 0.0);
				const int nV = p->m_lVertices.Len();
				for (int v = 0; v < nV; v++)
					c += p->m_lVertices[v];
				lLinks.push_back({int32(p->GetOtherNode(i)), (nV > 0) ? c * (1.0 / fp64(nV)) : c});
			}
	}
	liFirstLink[size_t(nHeads)] = int32(lLinks.size());

	std::vector<int32>& liStamp = _Lists.m_liStamp;
	std::vector<int32>& liDepth = _Lists.m_liDepth;
	std::vector<int32>& liQueue = _Lists.m_liQueue;
	liStamp.assign(size_t(nHeads), -1);
	liDepth.assign(size_t(nHeads), 0);
	std::vector<std::pair<int32, int32>>& lOrder = _Lists.m_lOrder; // (-estimate, item)
	lOrder.clear();
	for (int k = 0; k < nItems; k++)
	{
		const int iL = _lFloods[size_t(k)].first;
		const CPortal& Source = *_lFloods[size_t(k)].second;
		const int iN = Source.GetOtherNode(iL);
		int32 Estimate = 0;
		if (iN > 0 && iN < nHeads && iL > 0 && iL < nHeads)
		{
			// The start leaf's centre (the mean of its portals' centres) and the source
			// portal's centre.
			CVec3Dfp64 LeafCentre(0.0, 0.0, 0.0), SourceCentre(0.0, 0.0, 0.0);
			for (int l = liFirstLink[size_t(iL)]; l < liFirstLink[size_t(iL) + 1]; l++)
				LeafCentre += lLinks[size_t(l)].m_Centre;
			const int nSV = Source.m_lVertices.Len();
			for (int v = 0; v < nSV; v++)
				SourceCentre += Source.m_lVertices[v];
			SourceCentre = SourceCentre * (1.0 / fp64(std::max(nSV, 1)));
			const int nL = liFirstLink[size_t(iL) + 1] - liFirstLink[size_t(iL)];
			LeafCentre = LeafCentre * (1.0 / fp64(std::max(nL, 1)));
			const CVec3Dfp64 Dir = SourceCentre - LeafCentre;
			liQueue.clear();
			liQueue.push_back(iN);
			liStamp[size_t(iN)] = k;
			liStamp[size_t(iL)] = k;
			liDepth[size_t(iN)] = 0;
			for (size_t q = 0; q < liQueue.size(); q++)
			{
				const int a = liQueue[q];
				if (liDepth[size_t(a)] >= ESTIMATEDEPTH)
					continue;
				for (int l = liFirstLink[size_t(a)]; l < liFirstLink[size_t(a) + 1]; l++)
				{
					const int b = lLinks[size_t(l)].m_iNode;
					if (b <= 0 || b >= nHeads || liStamp[size_t(b)] == k)
						continue;
					const CVec3Dfp64 d = lLinks[size_t(l)].m_Centre - SourceCentre;
					if (d.k[0] * Dir.k[0] + d.k[1] * Dir.k[1] + d.k[2] * Dir.k[2] < -1.0)
						continue;
					liStamp[size_t(b)] = k;
					liDepth[size_t(b)] = liDepth[size_t(a)] + 1;
					liQueue.push_back(b);
					Estimate++;
				}
			}
		}
		lOrder.push_back({-Estimate, k});
	}
	std::sort(lOrder.begin(), lOrder.end());
	std::vector<int32>& liOrdered = _Lists.m_liOrdered;
	std::vector<std::pair<int32, const CPortal*>>& lOrderedFloods = _Lists.m_lOrderedFloods;
	liOrdered.resize(static_cast<size_t>(nItems));
	lOrderedFloods.resize(static_cast<size_t>(nItems));
	for (int k = 0; k < nItems; k++)
	{
		liOrdered[size_t(k)] = _liItemUnit[size_t(lOrder[size_t(k)].second)];
		lOrderedFloods[size_t(k)] = _lFloods[size_t(lOrder[size_t(k)].second)];
	}
	_liItemUnit.swap(liOrdered);
	_lFloods.swap(lOrderedFloods);
}

// ---------------------------------------------------------------------------------
// The whole build
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::PVS_Build(void* _pUnused)
{
	PVS_Build(_pUnused, Zdk_GetNumWorkers());
}

void CXR_BSP_Model::PVS_Build(void*, int _nWorkers)
{
	if (m_spCapture)
		m_spCapture->Attrib_RasterMode(4);
	const int nBits = PVS_GetNumBits();

	// The commits are light: the calling thread runs floods between them. The pool's
	// threads are woken now, so that they watch for the run while the set-up below
	// works out the floods and their order.
	MRTC_WorkerPool Pool(_nWorkers);
	Pool.SetCallerWorks(true);
	Pool.Prepare();

	// The list starts as the one reserved byte. A list that has room keeps its buffer
	// for now (see below).
	if (m_lPVS.Len() > 0)
	{
		m_lPVS.QuickSetLen(1);
		m_lPVS[0] = 0;
	}
	else
		m_lPVS.Add(uint8(0));
	m_lPVS.SetGrow(XW_PVS_GROWSTEP);

	const int nNodes = m_lNodes.Len();
	const int nPortalLeaves = (nNodes > 1) ? GetNumPortalLeaves(1) : 0;
	LogToSystemLog(CStr("PVS_Build...  (%d leaves)", nPortalLeaves));
	MRTC_InitProgressCount(nPortalLeaves);

	CBuildLists& Lists = ThreadBuildLists();
	// The leaves in front-first tree order.
	std::vector<int32>& liLeaves = Lists.m_liLeaves;
	liLeaves.clear();
	if (nNodes > 1)
	{
		std::vector<int32>& liStack = Lists.m_liStack;
		liStack.assign(1, 1);
		while (!liStack.empty())
		{
			const int i = liStack.back();
			liStack.pop_back();
			const CBSP_NodeZdk& Node = m_lNodes[i];
			if (Node.IsLeaf())
			{
				liLeaves.push_back(i);
				continue;
			}
			if (Node.m_iBack > 0)
				liStack.push_back(Node.m_iBack);
			if (Node.m_iFront > 0)
				liStack.push_back(Node.m_iFront);
		}
	}

	// The work is cut into units, in tree order: one for each portal of a leaf that
	// has floods (the flood from that portal), one for any other leaf (nothing to
	// flood). A leaf's set is the union of its floods, so the units of one leaf may run
	// on different workers at once and in any order. Each flood is a work item; the
	// items are numbered costliest first by an estimate, so that no costly flood starts
	// last and holds up the end of the build. The calling thread commits the units in
	// tree order as those before them are done (below), so bytes, log and progress are
	// those of one thread. Every item keeps its result slot (a unit's bits are few), so
	// the window covers the whole build.
	typedef CBuildUnit CUnit;
	const int nLeaves = int(liLeaves.size());
	std::vector<CUnit>& lUnits = Lists.m_lUnits;
	lUnits.clear();
	std::vector<int32>& liItemUnit = Lists.m_liItemUnit; // the unit of each item
	liItemUnit.clear();
	std::vector<std::pair<int32, const CPortal*>>& lFloods = Lists.m_lFloods; // the start leaf and source portal of each item
	lFloods.clear();
	for (int k = 0; k < nLeaves; k++)
	{
		const int iLeaf = liLeaves[size_t(k)];
		if (!LeafHasFloods(*this, iLeaf))
		{
			lUnits.push_back({k, nullptr, true, true});
			continue;
		}
		for (const CPortal* p = m_lspPortalsA[iLeaf]; p; p = p->GetNext(iLeaf))
		{
			liItemUnit.push_back(int32(lUnits.size()));
			lFloods.push_back({iLeaf, p});
			lUnits.push_back({k, p, p == m_lspPortalsA[iLeaf], !p->GetNext(iLeaf)});
		}
	}
	const int nItems = int(liItemUnit.size());
	if (_nWorkers > 1)
		OrderFloods(*this, lFloods, liItemUnit, _nWorkers, Lists);

	Pool.SetWindow(nItems);
	// Every leaf appends one set of nBits / 8 bytes in tree order, so each set's place
	// is known before any flood runs: the list gets its final size at once and the
	// worker that ends a leaf's last flood writes the leaf's set there (the floods of a
	// leaf count down; the last one gathers the bits of all of them). The calling thread
	// writes the sets of leaves without floods, and, in tree order, the log line, the
	// progress step and the record of every leaf.
	const int nSetBytes = nBits >> 3;
	const int64 nFinalBytes = 1 + int64(nLeaves) * int64(nSetBytes);
	if (nFinalBytes > int64(0x7FFFFFFF))
		throw CCExceptionMemory(this, "PVS_Build", MRTC_LOCATION);
	// A list whose buffer has just the final size (that of the last build of the same
	// model) keeps it: the sets are written over it. Else it is made anew at that size.
	if (m_lPVS.ListAllocatedSize() == mint(nFinalBytes))
		m_lPVS.QuickSetLen(int(nFinalBytes));
	else
	{
		m_lPVS.Clear();
		m_lPVS.Add(uint8(0));
		m_lPVS.SetGrow(XW_PVS_GROWSTEP);
		m_lPVS.SetLen(int(nFinalBytes));
	}
	uint8* pSets = m_lPVS.GetBasePtr() + 1;
	// The floods still to run of each leaf, counted down by the workers.
	std::vector<int32>& liLeafFloodsLeft = Lists.m_liLeafFloodsLeft;
	liLeafFloodsLeft.assign(static_cast<size_t>(nLeaves), 0);
	std::vector<int32>& liLeafFirstUnit = Lists.m_liLeafFirstUnit;
	liLeafFirstUnit.assign(static_cast<size_t>(nLeaves), 0);
	for (size_t u = lUnits.size(); u-- > 0;)
	{
		liLeafFirstUnit[size_t(lUnits[u].m_iLeaf)] = int32(u);
		if (lUnits[u].m_pPortal)
			liLeafFloodsLeft[size_t(lUnits[u].m_iLeaf)]++;
	}
	const bool bAllVisible = (m_BuildFlags & XW_BUILDFLAG_NOPVS) != 0;
	// The start of leaf k's set: its own bit, or every bit without visibility.
	auto StartSet = [&](int _k) {
		uint8* pSet = pSets + size_t(_k) * size_t(nSetBytes);
		std::fill(pSet, pSet + nSetBytes, bAllVisible ? uint8(0xFF) : uint8(0));
		const int iPL = m_lNodes[liLeaves[size_t(_k)]].m_iPortalLeaf;
		if (!bAllVisible && iPL < nBits)
			pSet[iPL >> 3] |= uint8(1 << (iPL & 7));
		return pSet;
	};

	const uint32 Build = g_BuildSerial.fetch_add(1) + 1;
	// The bits of each flood, until the last flood of its leaf gathers them.
	std::vector<std::vector<int32>>& lliUnitBits = Lists.m_lliUnitBits;
	lliUnitBits.resize(lUnits.size());
	for (std::vector<int32>& liBits : lliUnitBits)
		liBits.clear();
	auto Work = [&](MRTC_WorkerPool::CItem& _Item) {
		CPVSContext& Context = ThreadContext(nNodes, Build);
		const int u = liItemUnit[size_t(_Item.m_iItem)];
		// Gathered apart and stored once: the lists of neighbouring units share cache
		// lines, and other workers fill those at the same time.
		std::vector<int32> liBits;
		FloodFromPortal(*this, Context, lFloods[size_t(_Item.m_iItem)].first, lFloods[size_t(_Item.m_iItem)].second, nBits, liBits);
		lliUnitBits[size_t(u)] = std::move(liBits);
		const int k = lUnits[size_t(u)].m_iLeaf;
		if (std::atomic_ref<int32>(liLeafFloodsLeft[size_t(k)]).fetch_sub(1, std::memory_order_acq_rel) != 1)
			return;
		uint8* pSet = StartSet(k);
		for (int v = liLeafFirstUnit[size_t(k)]; v < int(lUnits.size()) && lUnits[size_t(v)].m_iLeaf == k; v++)
		{
			for (int32 iBit : lliUnitBits[size_t(v)])
				pSet[iBit >> 3] |= uint8(1 << (iBit & 7));
			// Given back here, among the floods, and not by the calling thread at the end.
			std::vector<int32>().swap(lliUnitBits[size_t(v)]);
		}
	};
	std::vector<uint8>& lUnitDone = Lists.m_lUnitDone;
	lUnitDone.assign(lUnits.size(), 0);
	for (size_t u = 0; u < lUnits.size(); u++)
		if (!lUnits[u].m_pPortal)
			lUnitDone[u] = 1;
	size_t iNextUnit = 0; // the next unit to commit, in tree order
	auto CommitUnits = [&]() {
		for (; iNextUnit < lUnits.size() && lUnitDone[iNextUnit]; iNextUnit++)
		{
			const CUnit& Unit = lUnits[iNextUnit];
			if (!Unit.m_bLast)
				continue;
			const int k = Unit.m_iLeaf;
			const int iLeaf = liLeaves[size_t(k)];
			// The line is made here: a line made on a worker would be given back to that
			// worker's heap from this thread, which costs more than making it.
			LogToSystemLog(LeafLogLine(iLeaf, int(m_lNodes[iLeaf].m_iPortalLeaf)));
			if (!Unit.m_pPortal)
				StartSet(k);
			MRTC_IncProgress();
			// The record of the leaf's portal leaf; record 0 is the reserved one, which
			// a leaf without a record of its own leaves alone.
			const int iPL = m_lNodes[iLeaf].m_iPortalLeaf;
			if (iPL > 0 && iPL < m_lPortalLeaves.Len())
			{
				CBSP_PortalLeaf& Rec = m_lPortalLeaves[iPL];
				Rec.m_iPVS = 1 + k * nSetBytes;
				Rec.XW_PVS_BITS = uint16(nBits);
			}
		}
	};
	auto Commit = [&](int32 _iItem) {
		lUnitDone[size_t(liItemUnit[size_t(_iItem)])] = 1;
		CommitUnits();
	};
	try
	{
		Pool.Run(int32(nItems), Work, Commit, false);
	}
	catch (...)
	{
		// The list keeps the sets of the leaves committed before the failure.
		const CUnit* pLast = (iNextUnit > 0) ? &lUnits[iNextUnit - 1] : nullptr;
		const int nCommitted = pLast ? pLast->m_iLeaf + (pLast->m_bLast ? 1 : 0) : 0;
		m_lPVS.QuickSetLen(1 + nCommitted * nSetBytes);
		throw;
	}
	// The leaves after the last flood (or every leaf when there is none).
	CommitUnits();

	LogToSystemLog(CStr("PVS_Build done, PVS size %d", m_lPVS.Len()));
}
