// The navigation-grid driver: model 0, with the models of the "NavGrid_Dummy" brush
// entities standing in it, is traced cell by cell into a grid builder, and the compiled
// grid becomes the world's navigation grid ("NAVIGATIONGRID" in the world file).
// XWWorld.h.
#include "XWWorld.h"

#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "Server/WServer_Core.h"
#include "WBlockNav.h"
#include "WGameContext.h"
#include "XRNavGraph.h"
#include "WNavGraph/WNavGraph.h"

#include "MRTC_Misc.h"
#include "Raster/MTextureContainer_VirtualXTC.h"
#include "XRBlockNav.h"
#include "XWBSP_Light.h"

namespace
{
CMat4Dfp64 TranslationD(const CVec3Dfp32& _Pos)
{
	CMat4Dfp64 M;
	M.Unit();
	M.k[3][0] = _Pos.k[0];
	M.k[3][1] = _Pos.k[1];
	M.k[3][2] = _Pos.k[2];
	return M;
}
} // namespace

void CXWorld::BuildNavGrid()
{
	LogToSystemLog("Building navigation grid.");
	// The grid needs no textures; their memory goes before the trace.
	m_lspTextureContainers.Clear();
	if (!m_lspModels.Len() || !m_lspModels[0])
		ThrowError("BuildNavGrid", "The world has no model 0 to build a navigation grid from.");
	CXR_BSP_Model* pWorld = m_lspModels[0];

	TPtr<CXR_BlockNav_GridBuilder> spPass1 = new CXR_BlockNav_GridBuilder;
	if (!spPass1)
		ThrowMemError("BuildNavGrid");
	CBox3Dfp32 Bound;
	for (int i = 0; i < 3; i++)
	{
		Bound.m_Min.k[i] = fp32(pWorld->m_BoundBox.m_Min.k[i]);
		Bound.m_Max.k[i] = fp32(pWorld->m_BoundBox.m_Max.k[i]);
	}

	TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
	if (!spTracer)
		ThrowMemError("BuildNavGrid");
	CMat4Dfp64 Identity;
	Identity.Unit();
	pWorld->Spline_SetFaceSurfaces();
	spTracer->AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(pWorld)), Identity);

	// Brush entities that block the way without being world geometry.
	for (int i = 0; i < m_lspObjectAttributes.Len(); i++)
	{
		const CRegistry* pEntity = m_lspObjectAttributes[i];
		if (!pEntity || pEntity->GetValue("CLASSNAME", CStr()).CompareNoCase("NavGrid_Dummy") != 0)
			continue;
		const int iModel = pEntity->GetValuei("BSPMODELINDEX", -1);
		if (iModel <= 0)
			continue;
		if (iModel >= m_lspModels.Len() || !m_lspModels[iModel])
		{
			LogToSystemLog(CStr("(NavGrid) WARNING: Object %d names model %d; the world has %d. Left out.", i, iModel, m_lspModels.Len()));
			continue;
		}
		LogToSystemLog(CStr("(NavGrid) Adding object %d (model %d).", i, iModel));
		CXR_BSP_Model* pModel = m_lspModels[iModel];
		pModel->Spline_SetFaceSurfaces();
		spTracer->AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(pModel)), TranslationD(pModel->m_LightRenderPos[0]));
	}

	spPass1->Create(Bound, 8.0f);
	spTracer->SetTransform(Identity);
	spTracer->InitBounds();

	TPtr<CXR_BlockNav_GridBuilder> spGrid;
	pWorld->BuildNavGrid(spGrid, spTracer, spPass1);
	spPass1 = nullptr;
	if (!spGrid)
		ThrowError("BuildNavGrid", "The grid build gave no grid.");

	LogToSystemLog("(NavGrid) Compiling tile tiles.");
	spGrid->Compile();
	LogToSystemLog(CStr("    Unique tile tiles %d, CodeBook %d", spGrid->m_lTileTiles.Len(), spGrid->m_lCodeBook.Len()));
	m_spNavGrid = TPtr<CXR_BlockNav_Grid>(spGrid.Get());
}

// ---------------------------------------------------------------------------------
// The navigation graph
// ---------------------------------------------------------------------------------
// The graph is built from the server's block navigation of a game that runs the
// world: the world is written to a temporary file beside the output, loaded into a
// game context of its own with a server and a local client, and a graph builder walks
// the grid from a player start.
CStr CXWorld::BuildNavGraph_TempFile() const
{
	return m_OutputFile.GetPath() + m_OutputFile.GetFilenameNoExt() + "_NavGraphTemp" + ".XW";
}

// The graph builder and the writer made from it: the builder, created by name, walks
// the server's block navigation from the player start of lowest object index, so a
// world compiles to the same graph every time. No builder, server or block navigation
// is refused as "Invalid server".
TPtr<CXR_NavGraph_Writer> CXWorld::BuildNavGraph_Build(CWorld_ServerCore* _pServer)
{
	return XR_NavGraph_BuildWorldGraph(_pServer);
}

void CXWorld::BuildNavGraph()
{
	MSCOPE(CXWorld::BuildNavGraph, XW);
	// 1. The world as it stands, to a temporary file the game loads.
	const CStr Output = m_OutputFile;
	const CStr Temp = BuildNavGraph_TempFile();
	m_OutputFile = Temp;
	LogToSystemLog(CStr("(NavGraph)Writing temporary file: ") + Temp);
	try
	{
		Write();
	}
	catch (CCException&)
	{
		m_OutputFile = Output;
		CDiskUtil::DelFile(Temp);
		LogToSystemLog(CStr("(NavGraph)Failed to write ") + Temp + ". Aborting navgraph build.");
		return;
	}
	m_OutputFile = Output;

	// The game is disconnected and the temporary file deleted however this ends.
	TPtr<CGameContext> spGC;
	struct CCleanUp
	{
		TPtr<CGameContext>& m_rspGC;
		CStr m_Temp;
		~CCleanUp()
		{
			if (m_rspGC)
			{
				try
				{
					m_rspGC->Disconnect(true);
				}
				catch (CCException&)
				{
				}
				m_rspGC = nullptr;
			}
			CDiskUtil::DelFile(m_Temp);
		}
	} CleanUp {spGC, Temp};

	// 2. A game on the temporary world: its full path, so no world path can hide it.
	spGC = new CGameContext;
	if (!spGC)
		ThrowMemError("NavGraph");
	try
	{
		// A game that cannot be started (a game folder without the game) is a failed
		// graph build as well: logged by step 6, the world and its grid are kept.
		spGC->Create(m_GamePath, m_GameName);
		spGC->InitServer(0, CStr());
		spGC->ChangeWorld(Temp.GetPath() + Temp.GetFilenameNoExt(), 0);
		spGC->InitLocalGame();

		// 3-5. The graph from the server's block navigation.
		TPtr<CXR_NavGraph_Writer> spGraph = BuildNavGraph_Build(spGC->m_spServer);
		if (spGraph)
			m_spNavGraph = spGraph;
	}
	catch (CCException& _Ex)
	{
		// 6.
		LogToSystemLog("(NavGraph) ERROR: Failed to build NavGraph");
		LogToSystemLog(CStr("    ") + CStr(_Ex.GetExceptionText().Str()));
	}
}
