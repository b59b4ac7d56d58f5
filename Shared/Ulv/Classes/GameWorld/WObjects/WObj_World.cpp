// The world spawn, owner of the compiled world's model and its world physics, and the
// sky with the map's depth and water fog.
#include "WObj_System.h"

#include "Client/WClientClass.h"
#include "Server/WServer.h"
#include "WMapData.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRFogState.h"
#include "XRMediumDesc.h"

#include <algorithm>
#include <cmath>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_WorldSpawn, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_WorldSky, CWObject_Model);

namespace
{
// Tried by CWObject_WorldSky::OnFinishEvalKeys when no sky model has been set; it has the prefix
// and extension that SKY_NAME puts around its value.
const char* const g_pDefaultSky = "CMF:Sky:Skies\\Sky_Default.xrg";

// Fog words of the sky: data words 0-3 are the depth fog in the air, 4-7 the water fog.
enum
{
	// These two are bits kept in the sky object's m_iAnim0, which serves the sky as a flag word.
	SKY_FOGDISABLE = 1,
	SKY_INDOOR = 2,
	// Not a flag but an index offset: added to an air fog word it gives the matching water word,
	// so the far distance is word 2 in air and word 4 + 2 = 6 in water.
	SKY_DATA_WATER = 4,
};
} // namespace

// ---------------------------------------------------------------------------------
// CWObject_WorldSpawn
// ---------------------------------------------------------------------------------
CWObject_WorldSpawn::CWObject_WorldSpawn() : m_XRMode(0), m_iBSPModel(-1)
{
	// The model index starts at -1 because 0 is a valid number for a compiled model;
	// OnFinishEvalKeys builds the world physics only from 0 upwards.
	m_ClientFlags |= CWO_CLIENTFLAGS_SYSTEM_EVERYVIEW;
	m_Data[1] = 0;
}

void CWObject_WorldSpawn::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "RESOURCES" || Name == "PLAYERS" || Name == "AUTHOR")
		return;
	// Both values are only stored here. The mode picks the resource lookup for the model, and the
	// keys may come in any order, so the work waits for OnFinishEvalKeys.
	if (Name == "BSPMODELINDEX")
		m_iBSPModel = _pKey->GetThisValue().Val_int();
	else if (Name == "XR_MODE")
		m_XRMode = _pKey->GetThisValue().Val_int();
	else
		CWObject_Model::OnEvalKey(_pKey);
}

void CWObject_WorldSpawn::OnCreate() { CWObject::OnCreate(); }
void CWObject_WorldSpawn::OnRefresh() {}

void CWObject_WorldSpawn::OnFinishEvalKeys()
{
	CWObject::OnFinishEvalKeys();
	if (!m_pWServer)
		return;
	// The mode goes two ways: into the game registry on the server, and into data word 0, which
	// OnClientRender passes to the engine.
	m_pWServer->Registry_GetGame()->SetKeyi("XR_MODE", m_XRMode);
	m_Data[0] = m_XRMode;
	m_DirtyMask |= CWO_DIRTYMASK_DATA;

	if (m_iBSPModel >= 0)
	{
		CMapData* pMapData = GetMapData();
		// Index 3 asks for the resource "$WORLD:3"; mode 1 looks it up as a BSPModel2, every other
		// mode as a BSPModel.
		const CStr Name("$WORLD:%d", m_iBSPModel);
		const int iModel = !pMapData ? 0
			: (m_XRMode == 1)        ? pMapData->GetResourceIndex_BSPModel2(Name.Str())
									 : pMapData->GetResourceIndex_BSPModel(Name.Str());
		// Missing map data also gives index 0, so this error keeps the use of pMapData below from
		// being reached with null.
		if (!iModel)
			ThrowError("OnEvalKey", "Failed to acquire world-model.");
		CXR_Model* pModel = pMapData->GetResource_Model(iModel);
		if (!pModel)
			ThrowError("OnEvalKey", "Resource is not a CXR_Model.");
		m_iModel[0] = int16(iModel);
		m_DirtyMask |= CWO_DIRTYMASK_MODEL;

		CWO_PhysicsState State;
		CWO_PhysicsPrim Prim;
		Prim.Create(OBJECT_PRIMTYPE_PHYSMODEL, iModel, CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f));
		State.AddPhysicsPrim(Prim);
		State.m_PhysFlags = 0;
		State.m_ObjectFlags = OBJECT_FLAGS_WORLD | OBJECT_FLAGS_PHYSMODEL | OBJECT_FLAGS_PHYSOBJECT;
		if (!m_pWServer->Object_SetPhysics_3(m_iObject, State))
			ThrowError("OnEvalKey", "Unable to set world physics state.");

		CBox3Dfp32 Box;
		pModel->GetBound_Box(Box);
		m_pWServer->Object_SetVisBox(m_iObject, Box.m_Min, Box.m_Max);
	}

	// A map without a world model binds none (the server refuses model 0 as a scene
	// graph); any model the keys gave is handed over as the world's.
	if (m_iModel[0])
		m_pWServer->World_SetModel(m_iModel[0]);
	// An object index carried in the pointer, not an address, so it has to be cast back to an
	// integer. OnClientRefresh stores the client's index in the same way.
	m_pWServer->World_SetUserData((void*)mint(m_iObject));
}

void CWObject_WorldSpawn::OnIncludeClass(CMapData* _pMapData, CWorld_Server*)
{
	if (!_pMapData)
		return;
	static const char* const s_lpClasses[] = {"DynamicLight2", "Line", "Coordsys", "CoordinateSystem", "Info_Player_Start"};
	for (const char* pClass : s_lpClasses)
		_pMapData->GetResourceIndex_Class(pClass);
	_pMapData->GetResourceIndex_Model("FLARE");
}

void CWObject_WorldSpawn::OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	_pWClient->World_SetUserData((void*)mint(_pObj->m_iObject));
}

namespace
{
void HandWorldModel(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	if (CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(_pWClient))
		pCore->World_SetModel(_pObj->m_iModel[0]);
}
} // namespace

int CWObject_WorldSpawn::OnClientUpdate(CWObject_Client* _pObj, CWorld_Client* _pWClient, const uint8* _pData,
	int _nBytes)
{
	// The base step runs first, since the model index handed over next is read from the object
	// being updated.
	const int n = CWObject::OnClientUpdate(_pObj, _pWClient, _pData, _nBytes);
	HandWorldModel(_pObj, _pWClient);
	return n;
}

void CWObject_WorldSpawn::OnClientLoad(CWObject_Client* _pObj, CWorld_Client* _pWClient, CCFile* _pFile,
	CMapData* _pMapData, int _Flags)
{
	CWObject::OnClientLoad(_pObj, _pWClient, _pFile, _pMapData, _Flags);
	HandWorldModel(_pObj, _pWClient);
}

void CWObject_WorldSpawn::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	_pEngine->SetVar(XR_ENGINE_MODE, _pObj->m_Data[0]);
	CMapData* pMapData = _pWClient->GetMapData();
	CXR_Model* pModel = pMapData ? pMapData->GetResource_Model(_pObj->m_iModel[0]) : nullptr;
	if (!pModel)
	{
		ConsoleWriteL(CStr("(CWObject_WorldSpawn::OnClientRender) No world-model. (Rc %d)", int(_pObj->m_iModel[0])));
		return;
	}
	// A tick counts as 0.05 seconds, so tick 100 gives 5 seconds plus the render time. The world
	// counts from tick 0, the sky from its own creation.
	const fp32 Time = fp32(_pWClient->GetGameTick()) * 0.05f + _pWClient->GetRenderTime();
	CXR_AnimStateRec State(Time, _pObj->m_iAnim0, _pObj->m_iAnim1, &_pObj->m_lspClientObj[0], _pObj->m_iObject);
	_pEngine->Render_AddModel(pModel, _pObj->m_LinkedPos, &State, XR_MODEL_WORLD);
}

// ---------------------------------------------------------------------------------
// CWObject_WorldSky
// ---------------------------------------------------------------------------------
CWObject_WorldSky::CWObject_WorldSky()
{
	m_ClientFlags |= CWO_CLIENTFLAGS_SYSTEM_EVERYVIEW;
	// Density is fixed point with 65536 as 1.0. Near 100000 and far 100010 keep the air fog
	// switched off until the map sets its own distances; the water fog defaults to a range of 0 to
	// 500.
	m_Data[0] = 65536;
	m_Data[1] = 100000;
	m_Data[2] = 100010;
	m_Data[3] = 0;
	m_Data[4] = 65536;
	m_Data[5] = 0;
	m_Data[6] = 500;
	m_Data[7] = int32(0xFF2C3236);
}

int32 CWObject_WorldSky::PackDensity(fp64 _v)
{
	// NaN would pass through the arithmetic below and reach the integer conversion, so it becomes
	// density 0 here.
	if (std::isnan(_v))
		return 0;
	// The clamp of the map tools: (|v| - |v - 1| + 1) / 2 is v limited to 0..1.
	const fp64 c = (std::fabs(_v) - std::fabs(_v - 1.0) + 1.0) * 0.5;
	// For example 0.5 becomes 32768, 2.0 is limited to 1.0 and gives 65536, and -1.0 gives 0.
	return WObj_TruncToInt(c * 65536.0);
}

void CWObject_WorldSky::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	const fp64 v = Value.Val_fp8();
	if (Name == "FOG_SEALEVEL")
		return;
	if (Name == "FOG_DISABLE")
		m_iAnim0 |= SKY_FOGDISABLE;
	else if (Name == "FOG_DEPTHNEAR")
		m_Data[1] = WObj_TruncToInt(v);
	else if (Name == "FOG_DEPTHFAR")
		m_Data[2] = WObj_TruncToInt(v);
	else if (Name == "FOG_DEPTHCOLOR")
		m_Data[3] = int32(uint32(CPixel32::ParseColor(Value)));
	else if (Name == "FOG_DEPTHDENSITY")
		m_Data[0] = PackDensity(v);
	else if (Name == "FOGWATER_DEPTHNEAR")
		m_Data[5] = WObj_TruncToInt(v);
	else if (Name == "FOGWATER_DEPTHFAR")
		m_Data[6] = WObj_TruncToInt(v);
	else if (Name == "FOGWATER_DEPTHCOLOR")
		m_Data[7] = int32(uint32(CPixel32::ParseColor(Value)));
	else if (Name == "FOGWATER_DEPTHDENSITY")
		m_Data[4] = PackDensity(v);
	else if (Name == "XR_FOGCULLOFFSET")
		m_iAnim2 = int16(Value.Val_int());
	else if (Name == "SKY_INDOOR")
		m_iAnim0 |= SKY_INDOOR;
	else if (Name == "SKY_NAME")
	{
		// The value Night asks for CMF:Sky:Skies\Night.xrg. An index of 0 leaves the choice open,
		// and OnFinishEvalKeys then tries the default sky.
		CMapData* pMapData = GetMapData();
		m_iModel[0] = int16(pMapData ? pMapData->GetResourceIndex_2((CStr("CMF:Sky:Skies\\") + Value + ".xrg").Str()) : 0);
		m_DirtyMask |= CWO_DIRTYMASK_MODEL;
	}
	else
		CWObject_Model::OnEvalKey(_pKey);
}

void CWObject_WorldSky::OnCreate() {}

void CWObject_WorldSky::OnFinishEvalKeys()
{
	if (m_iModel[0] == 0)
	{
		CMapData* pMapData = GetMapData();
		m_iModel[0] = int16(pMapData ? pMapData->GetResourceIndex_2(g_pDefaultSky) : 0);
		m_DirtyMask |= CWO_DIRTYMASK_MODEL;
	}
	CWObject::OnFinishEvalKeys();
}

void CWObject_WorldSky::OnIncludeClass(CMapData*, CWorld_Server*) {}

void CWObject_WorldSky::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	CMapData* pMapData = _pWClient->GetMapData();
	CXR_Model* pModel = pMapData ? pMapData->GetResource_Model(_pObj->m_iModel[0]) : nullptr;

	CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(_pWClient);
	CMat4Dfp32 Camera;
	// The medium is looked up at the camera's position, row 3 of its matrix. Without a client core
	// the unit matrix stands in, which puts that point at the origin.
	Camera.Unit();
	CRC_Viewport Viewport;
	if (pCore)
	{
		Camera = pCore->Render_GetLastCamera();
		Viewport = pCore->Render_GetLastViewport();
	}
	CXR_MediumDesc Medium;
	Medium.SetAir();
	_pWClient->Phys_GetMedium(Camera.GetRow(3), &Medium);

	if (CXR_FogState* pFog = _pEngine->GetFogState())
	{
		const int32* pData = _pObj->m_Data;
		if (!(_pObj->m_iAnim0 & SKY_FOGDISABLE))
		{
			CXR_ViewContext* pVC = _pEngine->GetVC();
			pFog->VertexFog_Init(pVC ? pVC->GetCamera() : Camera, 4096.0f, 1024.0f, CPixel32(uint32(pData[3])),
				fp32(pData[0]));
			// A near distance of 100000 switches the depth fog off.
			pFog->DepthFog_Init(100000.0f, 100010.0f, CPixel32(0xFFFFFFFFu), 1.0f);
		}
		else
		{
			// Being in liquid moves the reads to the water words, but a medium with fog of its own
			// takes precedence over both sets.
			const bool bLiquid = (Medium.m_MediumFlags & XW_MEDIUM_LIQUID) != 0;
			const bool bMediumFog = (Medium.m_MediumFlags & XW_MEDIUM_DEPTHFOG) != 0;
			const int w = bLiquid ? SKY_DATA_WATER : 0;
			fp32 Far;
			if (bMediumFog)
			{
				// Attenuation is the inverse of the far distance, so 0.002 gives 500. Zero has no
				// inverse and takes a fixed far distance instead.
				Far = (Medium.m_FogAttenuation != 0.0f) ? 1.0f / Medium.m_FogAttenuation : 100010.0f;
				pFog->DepthFog_Init(0.0f, Far, Medium.m_FogColor, Medium.m_FogDensity);
			}
			else
			{
				// Each 8-bit channel is halved, alpha included: the default water colour
				// 0xFF2C3236 ends up as 7F, 16, 19 and 1B.
				const uint32 c = uint32(pData[w + 3]);
				const CPixel32 Half(int((c >> 16) & 0xFF) >> 1, int((c >> 8) & 0xFF) >> 1, int(c & 0xFF) >> 1, int(c >> 24) >> 1);
				Far = fp32(pData[w + 2]);
				pFog->DepthFog_Init(fp32(pData[w + 1]), Far, Half, fp32(pData[w]) / 65536.0f);
			}
			fp32 CullOffset = fp32(_pObj->m_iAnim2);
			// With water or medium fog the offset grows by the stretch between the fog's end and
			// the back plane: a back plane of 4096 and fog ending at 500 add 3596. The max keeps
			// fog that ends beyond the back plane from lowering the offset.
			if (w == SKY_DATA_WATER || bMediumFog)
				CullOffset += std::max(Viewport.GetBackPlane() - Far, 0.0f);
			_pEngine->SetVar(XR_ENGINE_FOGCULLOFFSET, WObj_TruncToInt(CullOffset));
		}
	}

	// This test comes after the fog, so the fog is set up even when the sky model is missing.
	if (!pModel)
		return;
	const fp32 Time = (fp32(_pWClient->GetGameTick()) - _pObj->m_CreationGameTick) * 0.05f + _pWClient->GetRenderTime();
	CXR_AnimStateRec State(Time, _pObj->m_iAnim0, 0, &_pObj->m_lspClientObj[0], _pObj->m_iObject);
	_pEngine->Render_AddModel(pModel, _pObj->m_LinkedPos, &State, XR_MODEL_SKY);
}
