// The light driver: the lights and shadow casters of the level (its own entities and
// those of the transit zones it uses, expanded through the server registry's entity
// templates) go into one tracer, and every BSP model computes its light maps and light
// volumes through it; landscapes light themselves. XWWorld.h.
#include "XWWorld.h"

#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Misc/MConsole_Write.h"
#include "WEntityKeys.h"
#include "WTriMesh.h"
#include "XWBSP_Light.h"
#include "XWLandscape.h"
#include "XWTracer.h"

namespace
{
CMat4Dfp64 ToDouble(const CMat4Dfp32& _M)
{
	CMat4Dfp64 D;
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			D.k[r][c] = _M.k[r][c];
	return D;
}

CMat4Dfp64 TranslationD(const CVec3Dfp32& _Pos)
{
	CMat4Dfp64 M;
	M.Unit();
	for (int i = 0; i < 3; i++)
		M.k[3][i] = _Pos.k[i];
	return M;
}

CStr ClassOf(const CRegistry* _pEntity)
{
	return _pEntity->GetValue("CLASSNAME", CStr());
}

// Expands the entity through the templates (null: as it stands) onto the list.
void AddExpanded(const CRegistry* _pTemplates, const CRegistry* _pEntity, TList_Vector<spCRegistry>& _lspEntities)
{
	if (_pEntity)
		Entity_EvalTemplate_r(_pTemplates, _pEntity, _lspEntities);
}
} // namespace

void CXWorld::BuildLight(int32 _LightFlags, int32 _LightmapRes, int32 _MultiSample, int32 _LightGridRes)
{
	// 1. The entity templates of the game's server.
	spCRegistry spServerReg = ReadServerReg();
	const CRegistry* pTemplates = spServerReg->FindChild("TEMPLATES");
	if (!pTemplates)
		LogToSystemLog("(CXWorld::BuildLight) WARNING: No entity-templates found!");
	else
		LogToSystemLog(CStr("(BuildLight) %d entity-templates found.", pTemplates->GetNumChildren()));

	// 2. The entities that light or shadow the level: those of the transit zones it
	// uses first, placed where their zone stands, then its own.
	TList_Vector<spCRegistry> lspEntities;
	for (int i = 0; i < m_lspObjectAttributes.Len(); i++)
	{
		const CRegistry* pZone = m_lspObjectAttributes[i];
		if (!pZone || ClassOf(pZone).CompareNoCase("TRIGGER_TRANSITZONE") != 0)
			continue;
		CStr Name = pZone->GetValue("TRANSITZONE_NAME", CStr());
		if (!Name.Len())
			Name = pZone->GetValue("TRANSITZONE_USE", CStr());
		if (!Name.Len())
		{
			LogToSystemLog("WARNING: Found transitzone with no name.");
			continue;
		}
		// Zone files stand beside the world under plain names.
		if (!XW_IsPlainFileName(Name))
		{
			LogToSystemLog("WARNING: Transitzone name is not a plain file name: " + Name);
			continue;
		}
		const CStr File = m_BasePath + ((Name.UpperCase().Find(".XTZ") >= 0) ? Name : Name + ".XTZ");
		if (!CDiskUtil::FileExists(File))
			continue;
		TPtr<CXWorld> spZone = new CXWorld;
		if (!spZone)
			ThrowMemError("BuildLight");
		spZone->Read(File);
		LogToSystemLog(CStr("    Reading transitzone %s (%d entities)", File.Str(), spZone->m_lspObjectAttributes.Len()));
		const CMat4Dfp32 Pos = Entity_GetPosition(pZone);
		LogToSystemLog("    Transforming entities to " + Pos.GetString());
		spZone->TransformEntities(Pos);
		for (int e = 0; e < spZone->m_lspObjectAttributes.Len(); e++)
			AddExpanded(pTemplates, spZone->m_lspObjectAttributes[e], lspEntities);
	}
	for (int i = 0; i < m_lspObjectAttributes.Len(); i++)
		AddExpanded(pTemplates, m_lspObjectAttributes[i], lspEntities);

	// 3. The tracer.
	TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
	if (!spTracer)
		ThrowMemError("BuildLight");
	if (_LightFlags & 0x4)
		spTracer->SetNoTrace(true);

	// 4. Lights, shadow casters and landscapes.
	TList_Vector<TPtr<CZdk_TracerObject_Landscape>> lspLandscapes;
	for (int i = 0; i < lspEntities.Len(); i++)
		BuildLight_AddEntity(spTracer, lspEntities[i], lspLandscapes);

	// 5. - 6. Every model through the tracer, in the model's own space.
	TPtr<CRenderContextCapture> spCapture;
	if (!(_LightFlags & 0x8))
		spCapture = XW_BeginCapture();
	const int iFirst = (m_Flags & XW_WORLDFLAGS_LIGHTFROMMODEL1) ? 1 : 0;
	for (int iModel = iFirst; iModel < m_lspModels.Len(); iModel++)
	{
		CXR_BSP_Model* pModel = m_lspModels[iModel];
		if (!pModel)
			continue;
		spTracer->SetTransform(TranslationD(pModel->m_LightRenderPos[0]));
		pModel->m_spCapture = spCapture;
		try
		{
			pModel->Light_Build(spTracer, _LightFlags, fp32(_LightmapRes), _MultiSample, _LightGridRes);
		}
		catch (...)
		{
			pModel->m_spCapture = nullptr;
			throw;
		}
		pModel->m_spCapture = nullptr;
	}

	// 7. The landscapes light themselves in world space and save their files.
	for (int i = 0; i < lspLandscapes.Len(); i++)
	{
		CZdk_TracerObject_Landscape* pLand = lspLandscapes[i];
		spTracer->SetTransform(pLand->m_Placement);
		pLand->LightModel(spTracer, _LightFlags, fp32(_LightmapRes), _MultiSample);
		pLand->Write();
	}

	// 8. The capture of what the lighting traced.
	XW_EndCapture(spCapture, "LIGHT.XSC");
}

void CXWorld::BuildLight_AddEntity(CZdk_Tracer* _pTracer, CRegistry* _pEntity, TList_Vector<TPtr<CZdk_TracerObject_Landscape>>& _lspLandscapes)
{
	if (!_pEntity)
		return;
	const CStr Class = ClassOf(_pEntity);
	const int LightFlags = _pEntity->GetValuei("LIGHT_FLAGS", 0);

	// A light.
	if (Class.UpperCase().Find("LIGHT") == 0)
	{
		CZdk_Tracer_Light Light;
		Light.ReadKeys(_pEntity);
		LogToSystemLog(Class + CStr(", Type %d, ID %d, Range %f, Pos %s, Light %s", Light.m_Type, Light.m_ID, Light.m_Range,
								   Light.m_Placement.GetRow(3).GetString().Str(), Light.m_Color.GetString().Str()));
		_pTracer->AddLight(Light);
	}

	// Its BSP model casts shadows: the world model always, others when the entity asks.
	TPtr<CXR_BSP_Model> spCaster;
	if (const CRegistry* pIndex = _pEntity->FindChild("BSPMODELINDEX"))
	{
		const int iModel = pIndex->GetThisValuei();
		if (iModel < 0 || iModel >= m_lspModels.Len())
			LogToSystemLog(CStr("WARNING: %s names model %d; the world has %d.", Class.Str(), iModel, m_lspModels.Len()));
		else if (iModel == 0 || (LightFlags & 0x1))
			spCaster = m_lspModels[iModel];
	}
	if (const CRegistry* pShadow = _pEntity->FindChild("LIGHT_SHADOWMODEL"))
		spCaster = ReadShadowModel(pShadow->GetThisValue());

	const CMat4Dfp32 Pos = Entity_GetPosition(_pEntity);
	if (const CRegistry* pModelKey = _pEntity->FindChild("MODEL"))
	{
		const CStr Value = pModelKey->GetThisValue();
		if (Value.Find("Landscape") == 0)
		{
			TPtr<CZdk_TracerObject_Landscape> spLand = new CZdk_TracerObject_Landscape;
			if (!spLand)
				ThrowMemError("BuildLight");
			spLand->Create(Value.Str());
			CMat4Dfp32 Identity;
			Identity.Unit();
			spLand->m_spModel->Phys_Init(Identity, nullptr);
			ConsoleWriteL("XWLoader - Parsing landscape....");
			if (!spLand->m_spModel->ReadSettings(_pEntity))
				ThrowError("-", "Warning -- Failed to Parse Landscape!");
			spLand->UpdateBound();
			_pTracer->AddObject(TPtr<CZdk_TracerObject>(spLand.Get()), ToDouble(Pos));
			_lspLandscapes.Add(spLand);
		}
		else if (LightFlags & 0x1)
		{
			if (TPtr<CXR_Model_TriangleMesh> spMesh = ReadTriangleMesh(Value))
			{
				CMat4Dfp32 Identity;
				Identity.Unit();
				spMesh->Phys_Init(Identity, nullptr, nullptr);
				_pTracer->AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_TriMesh(spMesh)), ToDouble(Pos));
			}
			else if (Value.UpperCase().Find(".XW") >= 0)
				spCaster = ReadShadowModel(Value);
		}
	}

	if (spCaster)
	{
		spCaster->Spline_SetFaceSurfaces();
		_pTracer->AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(spCaster)), ToDouble(Pos));
	}
}
