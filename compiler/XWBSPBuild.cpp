// CXR_BSP_Model::BuildBSP: one model's faces into its final tree. The structure pass
// builds a coarse tree from the structure faces and gives it portal leaves, portals and
// visibility; the geometry is then restored, and the detail pass pushes every other face
// down that tree and splits on inside each structure leaf. Leaf mediums, fragment
// merging, the face-index remap and clean-up finish the model (XWBSPModel.h).
#include "XWBSPModel.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <chrono>
#include <new>
#include <vector>

namespace
{
const char* const g_pDashes = "---------------------------------------";

// Milliseconds on a monotonic clock, for the two timing lines.
fp64 NowMs()
{
	return std::chrono::duration<fp64, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One index per face, or "Out of memory." under "BuildBSP".
std::vector<int> AllocIndices(int _n)
{
	try
	{
		return std::vector<int>(size_t(_n > 0 ? _n : 0));
	}
	catch (std::bad_alloc&)
	{
		ThrowMemError_static("BuildBSP");
	}
	return {};
}
} // namespace

void CXR_BSP_Model::BuildBSP_CheckNodeCount(int _nNodes)
{
	if (_nNodes > 65535)
		ThrowError("BuildBSP", CStr("We have a whooping %d nodes here, but only 65535 is allowed.", _nNodes).Str());
}

void CXR_BSP_Model::BuildBSP(int32 _Flags)
{
	const bool bDetailOnly = (_Flags & 1) != 0;

	// 1-2. Bounds, flags, progress; an empty model cannot be built.
	CalcBound();
	m_BuildFlags = _Flags;
	MRTC_SetProgress(0.0f);
	if (m_lFaces.Len() == 0)
		ThrowError("BuildBSP", "Empty model.");

	// 3. Growth steps, so the lists grow in large blocks.
	const int nFaces = m_lFaces.Len();
	m_liFaces.SetGrow(std::max(1, nFaces / 2));
	m_lNodes.SetGrow(4096);
	m_lVertices.SetGrow(std::max(4096, m_lVertices.Len() / 4));
	m_liVertices.SetGrow(std::max(4096, m_liVertices.Len() / 4));
	m_lPortals.SetGrow(1024);

	// 4. The solid medium and node 0, the null leaf of solid space.
	{
		CXR_MediumDesc Solid;
		Solid.SetSolid();
		CBSP_NodeZdk Null;
		Null.m_iMedium = AddMedium(Solid);
		m_lNodes.Add(Null);
	}

	// 5-6. Counters, the structure pass's index array, timers, face bounds.
	m_nPlacedFaces = 0;
	std::vector<int> liStructure = AllocIndices(nFaces);
	m_iRoot = -1;
	const fp64 BSPStart = NowMs();
	const fp64 TotalStart = BSPStart;
	LogToSystemLog(g_pDashes);
	CalcFaceBounds();

	// 7. The structure pass: its splits are thrown away with the snapshot; the tree,
	// its portal leaves, portals and visibility stay.
	if (!bDetailOnly)
	{
		Move(MOVE_TOSNAPSHOT);
		m_lSortScratch.SetLen(nFaces);
		int nStructure = 0;
		for (int f = 0; f < nFaces; f++)
		{
			const CBSP_FaceZdk& Face = m_lFaces[f];
			if (Face.m_nVertices >= 3 && (Face.m_Flags & XW_BSPFACE_STRUCTURE))
				liStructure[size_t(nStructure++)] = f;
		}
		LogToSystemLog(CStr("Structure BSP...  (%d faces)", nStructure));
		OptimizeMemory();
		TPtr<CSolid> spVolume = CreateSolid(m_BoundBox.m_Min, m_BoundBox.m_Max);
		m_iRoot = ProcessGroup(spVolume, liStructure.data(), nStructure, 0, 0, 0, -1, 1);
		CalcLeafMediums(1);
		SetNodeFlags_r(m_iRoot, XW_BSPNODE_STRUCTURE);
		SetLeafFlags_r(m_iRoot, XW_BSPNODE_STRUCTURE);
		Portal_Build(0, XW_MEDIUM_VIS);
		Portal_BuildLeaves(XW_BSPNODE_PORTALLEAF | XW_BSPNODE_STRUCTURE, XW_MEDIUM_VIS, 0);
		PVS_Build(nullptr);
		// Copied element by element: assigning the list would share its storage.
		m_lspNodePortals.Clear();
		m_lspNodePortals.Add(m_lspPortalsA);
		m_lspPortalsA.Clear();
		Move(MOVE_FROMSNAPSHOT);
	}

	// 8-10. The geometry is the source geometry again.
	LogToSystemLog(g_pDashes);
	CalcFaceBounds();
	ResetPortalFaces();
	m_liFaces.Clear();
	std::vector<int> liDetail = AllocIndices(nFaces);
	int nDetail = 0;
	for (int f = 0; f < nFaces; f++)
	{
		CBSP_FaceZdk& Face = m_lFaces[f];
		Face.iOriginal = f;
		if (Face.m_nVertices >= 3 && !(Face.m_Flags & (XW_BSPFACE_STRUCTURE | XW_BSPFACE_NODETAIL)))
			liDetail[size_t(nDetail++)] = f;
	}
	m_lOutFaces.Add(m_lFaces);

	// 11-12. The detail pass, down the structure tree when there is one.
	if (!bDetailOnly)
		LogToSystemLog(CStr("Detail BSP...  (%d faces)", nDetail));
	m_lSortScratch.SetLen(nFaces);
	OptimizeMemory();
	{
		TPtr<CSolid> spVolume = CreateSolid(m_BoundBox.m_Min, m_BoundBox.m_Max);
		m_iRoot = ProcessGroup(spVolume, liDetail.data(), nDetail, 0, 0, 0, m_iRoot, 0);
	}
	const fp64 BSPTime = NowMs() - BSPStart;

	// 13. Mediums of the detail leaves, null leaves, portal-leaf boxes.
	OptimizeMemory();
	CalcLeafMediums(0);
	OptimizeNullLeaves_r(1);
	SetPortalLeafBounds_r(1);

	// 14-16. Fragments merged per structure leaf, leaves naming the source faces, the
	// compact form.
	LogToSystemLog("Optimizing BSP-result...");
	OptimizeResult_r(1, m_lOutFaces);
	LogToSystemLog("Remap face indices...");
	RemapFaceIndices_r(1, m_lOutFaces);
	m_lFaces.Clear();
	m_lFaces.Add(m_lOutFaces);
	CleanUp();

	// 17. Node indices are 16 bits in the file.
	BuildBSP_CheckNodeCount(m_lNodes.Len());

	// 18. Portal records, the tree check and its statistics.
	if (!bDetailOnly)
	{
		LogToSystemLog("Sorting faces...");
		Portal_BuildXWPortals(m_lspNodePortals, 0);
		LogToSystemLog("Checking tree...");
		CheckTree(m_iRoot, 0);
		const int nPortalLeaves = GetNumPortalLeaves(m_iRoot);
		const int DepthSum = GetPortalLeavesDepthSum(m_iRoot, 0);
		// A tree without portal leaves has no average depth: 0 is reported.
		const fp64 AverageDepth = nPortalLeaves ? fp64(DepthSum) / fp64(nPortalLeaves) : 0.0;
		LogToSystemLog(CStr("nPortalLeaves %d, AverageDepth %.2f, nPortals %d", nPortalLeaves, AverageDepth, m_lPortals.Len()));
	}

	// 19-20. Spline brushes, timing.
	const fp64 TotalTime = NowMs() - TotalStart;
	if (m_lspSplineBrushes.Len())
	{
		OptimizeMemory();
		Spline_RemoveInsideFaces();
		Spline_Sync();
	}
	if (!bDetailOnly)
	{
		LogToSystemLog(CStr("%s %0.2f ms", "BSP: ", BSPTime));
		LogToSystemLog(CStr("%s %0.2f ms", "Total: ", TotalTime));
	}

	// 21. The index arrays go with the scope.
	OptimizeMemory();
}
