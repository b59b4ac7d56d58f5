// The navigation-grid driver: model 0, with the models of the "NavGrid_Dummy" brush
// entities standing in it, is traced cell by cell into a grid builder, and the compiled
// grid becomes the world's navigation grid ("NAVIGATIONGRID" in the world file).
// XWWorld.h.
#include "XWWorld.h"

#include "MRTC_Exception.h"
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
