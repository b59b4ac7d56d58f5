// CXR_EngineImpl: construction, Create, the settings and console commands, the
// numbered variables, the vertex-buffer manager operations and the frame itself.
#include "XREngineImpl.h"

#include "XRSurfaceContext.h"
#include "Misc/MSubSystem.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ScopeExit.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRenderContext.h"
#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBContext.h"

MRTC_IMPLEMENT_DYNAMIC(CXR_EngineImpl, CReferenceCount);

namespace
{
// Model-instance and portal room of the main view and of the deeper views.
constexpr int XR_MAINVIEW_MODELS = 384;
constexpr int XR_MAINVIEW_PORTALS = 8;
constexpr int XR_VIEW_MODELS = 128;
constexpr int XR_VIEW_PORTALS = 4;
// Texture counts of the render-target containers.
constexpr int XR_PORTAL_TEXTURES = 8;
constexpr int XR_SHADOWDECAL_TEXTURES = 8;
constexpr int XR_SCREEN_TEXTURES = 2;

// The largest power of two not above _x (1 for _x below 2).
int FloorPow2(int _x)
{
	// For _x = 100 the steps are 1, 2, 4 and so on to 64, and stop there because 128 is above 100.
	// Zero and negative values never enter the loop and give 1, so a texture size derived from
	// this is at least 1.
	int p = 1;
	while (p * 2 <= _x && p < (1 << 30))
		p *= 2;
	return p;
}
// The smallest power of two not below _x (1 for _x below 2).
int CeilPow2(int _x)
{
	// For _x = 640 this climbs to 1024, while an exact power such as 512 is returned unchanged.
	// The 1 << 30 bound stops p before the doubling could overflow an int, so a larger _x gives 1
	// << 30.
	int p = 1;
	while (p < _x && p < (1 << 30))
		p *= 2;
	return p;
}
} // namespace

// The default flag word 0x0227010F turns on flares, dynamic light, wallmarks and shadow decals
// (0xF), sky (0x100), the three fog kinds (0x70000), optimized surfaces (0x200000) and the
// viewport clear (0x2000000). Stencil shadows and the draw mode stay 0. These values hold until
// Create reaches ReadSettings, and for good if there is no environment.
CXR_EngineImpl::CXR_EngineImpl()
	: m_pSystem(nullptr), m_pTC(nullptr), m_pSC(nullptr), m_pVBC(nullptr), m_pSceneGraph(nullptr), m_pRender(nullptr),
	  m_Mode(0), m_DebugFlags(0), m_LODOffset(0.0f), m_LightScale(1.0f), m_LightScaleRecp(1.0f), m_bFastLight(0),
	  m_ShowVBTypes(0), m_TLEnable(0), m_TLEnableFrame(0), m_RenderCaps_Flags(0), m_RenderCaps_Level(1),
	  m_SurfOptions(0), m_SurfCaps(0), m_CurrentFOVFactor(1.0f), m_CurrentVCKind(0),
	  m_EngineFlags(XR_ENGINEFLAGS_DEFAULT), m_LODScaleBias(0.0f), m_VBSkip(0), m_nPasses(0),
	  m_PortalTextureSize(256), m_ShadowDecalTextureSize(128), m_FogCullOffset(0.0f), m_ConFogCullOffset(0.0f),
	  m_ShowVBTime(0), m_RenderTime(0.0f), m_iCurrentVC(0), m_iVBMDepth(-1), m_UnifiedClear(128),
	  m_UnifiedAmbience(0xFF202020), m_nTexturePortals(0), m_pClient(nullptr)
{
	// Only allocated here; the last step of Create gives it its sizes. GetWLS does not hand out
	// this object but the light state of the current view.
	m_spWLS = new CXR_WorldLightState;
}

CXR_EngineImpl::~CXR_EngineImpl()
{
	// Must come first, while the flag word and m_pSystem still hold the engine's state. It does
	// nothing for an engine whose Create never found the system services.
	WriteSettings();
	// A destructor is noexcept by default, so a CCException leaving it would end the process.
	// Swallowing it here also lets the releases below run.
	try
	{
		RemoveFromConsole();
	}
	catch (CCException&)
	{
	}
	// The containers and the view contexts were handed this engine's pointer when they were
	// created, so they are released explicitly while the engine's members still exist, instead of
	// being left to the reverse declaration order of the members.
	m_spTCPortals = nullptr;
	m_spTCShadowDecals = nullptr;
	m_spTCScreen = nullptr;
	m_spVBM = nullptr;
	m_lspVC.SetLen(0);
	m_spWLS = nullptr;
	m_spDebugFont = nullptr;
}

int CXR_EngineImpl::ClampTextureSize(int _Size)
{
	// Clamping comes before rounding, so 5000 becomes 1024, 300 becomes 256, and 0 or a negative
	// value becomes 1. The settings and the console commands both pass through here, which keeps
	// the stored sizes powers of two from 1 to 1024.
	const int Size = (_Size < 1) ? 1 : (_Size > 1024) ? 1024 : _Size;
	return FloorPow2(Size);
}

// ---------------------------------------------------------------------------------
// Create and the settings
// ---------------------------------------------------------------------------------
void CXR_EngineImpl::Create(int _nViews, CXR_EngineClient* _pClient)
{
	// 1. The view contexts, one per recursion level.
	m_pClient = _pClient;
	// Emptying the list first means that a second Create replaces the views instead of appending
	// to them, which keeps a view's list position equal to the index i it is created with.
	m_lspVC.SetLen(0);
	// With _nViews = 3, view 0 gets room for 384 models and 8 portals, views 1 and 2 for 128
	// models and 4 portals each. A count of zero or less leaves the list empty: the getters then
	// return null and Engine_Render throws "Not created.".
	for (int i = 0; i < _nViews; i++)
	{
		TPtr<CXR_ViewContextImpl> spVC = new CXR_ViewContextImpl;
		if (!spVC)
			ThrowMemError("Create");
		spVC->Create(this, (i == 0) ? XR_MAINVIEW_MODELS : XR_VIEW_MODELS, i,
			(i == 0) ? XR_MAINVIEW_PORTALS : XR_VIEW_PORTALS);
		m_lspVC.Add(spVC);
	}

	// 2. The frame's vertex-buffer heap, "XR_VBHEAP" kilobytes.
	ISystemServices* pServices = MSystem_GetServices();
	// Missing services are tolerated up to step 4, which throws "No system."; until then the heap
	// takes its default size. Services without an environment are accepted, and the heap uses the
	// same default.
	CRegistry* pEnv = pServices ? pServices->GetEnvironment() : nullptr;
	int HeapKB = 1536;
	if (pServices)
	{
		const fp32 Value = pEnv ? pEnv->GetValuef("XR_VBHEAP", 1536.0f) : 1536.0f;
		// Range-checked before the conversion: NaN and values below the minimum take
		// the minimum.
		HeapKB = (Value >= 65536.0f) ? 65536 : (Value >= 16.0f) ? int(Value) : 16;
	}
	if (HeapKB < 16)
		HeapKB = 16;
	m_spVBM = new CXR_VBManager;
	if (!m_spVBM)
		ThrowMemError("Create");
	// The setting is in kilobytes and the heap in bytes: the default 1536 gives 1572864. The upper
	// limit of 65536 gives 67108864, which still fits an int.
	m_spVBM->Create(HeapKB * 1024, 1024);
	m_iVBMDepth = -1;

	// 3. The console commands.
	AddToConsole();

	// 4. The named contexts.
	if (!pServices)
		ThrowError("Create", "No system.");
	// ReadSettings and WriteSettings reach the environment through this pointer and return at once
	// while it is null, so it has to be set before step 5.
	m_pSystem = pServices;
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	// The dynamic_cast gives null both for a name that is not registered and for an object of
	// another type, so the one test below covers both cases. The engine keeps a plain pointer here
	// and for the two contexts below and holds no reference, so the registered objects must
	// outlive their use by the engine.
	m_pTC = dynamic_cast<CTextureContext*>(pObjMgr->GetRegisteredObject("SYSTEM.TEXTURECONTEXT").Get());
	if (!m_pTC)
		ThrowError("Create", "No texture-context in system.");
	m_pSC = dynamic_cast<CXR_SurfaceContext*>(pObjMgr->GetRegisteredObject("SYSTEM.SURFACECONTEXT").Get());
	if (!m_pSC)
		ThrowError("Create", "No surface-context in system.");
	m_pVBC = dynamic_cast<CXR_VBContext*>(pObjMgr->GetRegisteredObject("SYSTEM.VBCONTEXT").Get());
	if (!m_pVBC)
		ThrowError("Create", "No VB-context in system.");

	// 5. The settings.
	ReadSettings();

	// 6. The render-target containers.
	Create_PortalTextureContainer();
	Create_ShadowDecalTextureContainer();
	Create_ScreenTextureContainer();

	// 7. The engine's own light state.
	m_spWLS->Create(256, 16, 128);
}

void CXR_EngineImpl::ReadSettings()
{
	// Without an environment the constructor's values remain in force.
	CRegistry* pEnv = m_pSystem ? m_pSystem->GetEnvironment() : nullptr;
	if (!pEnv)
		return;
	const CRegistry* p = pEnv;
	// Flags read with & 1 look at the lowest bit only, so a stored 2 switches them off, while
	// those compared with != 0 further down accept any nonzero value. Flares are also the one flag
	// whose fallback differs from the constructor's: a missing key switches them off.
	SetFlag(XR_ENGINEFLAGS_FLARES, p->GetValuei("xr_flares", 0) & 1);
	SetFlag(XR_ENGINEFLAGS_DYNLIGHT, p->GetValuei("xr_dlight", 1) & 1);
	m_bFastLight = p->GetValuei("xr_fastlight", 0);
	SetFlag(XR_ENGINEFLAGS_WALLMARKS, p->GetValuei("xr_wallmarks", 1) & 1);
	SetFlag(XR_ENGINEFLAGS_SHADOWDECALS, p->GetValuei("xr_shadowdecals", 1) & 1);
	m_LODOffset = p->GetValuef("xr_lodoffset", 0.0f);
	m_LODScaleBias = p->GetValuef("xr_lodscalebias", 0.0f);
	m_SurfOptions = p->GetValuei("xr_surfoptions", 0);
	SetFlag(XR_ENGINEFLAGS_ZFOG, p->GetValuei("xr_zfog", 1) != 0);
	SetFlag(XR_ENGINEFLAGS_VFOG, p->GetValuei("xr_vfog", 1) != 0);
	SetFlag(XR_ENGINEFLAGS_NHFOG, p->GetValuei("xr_nhfog", 1) != 0);
	SetFlag(XR_ENGINEFLAGS_STENCILSHADOWS, p->GetValuei("xr_stencilshadows", 0) & 1);
	// A stored size is not taken as it is: 200 becomes 128. The frame may reduce it further in
	// SizeRenderTargets without changing this field.
	m_PortalTextureSize = ClampTextureSize(p->GetValuei("xr_portaltexturesize", 256));
	m_ShadowDecalTextureSize = ClampTextureSize(p->GetValuei("xr_shadowdecaltexturesize", 128));
	m_TLEnable = p->GetValuei("xr_temptlenable", 0) != 0;
	// The key has another name than the console command for the same flag, which is
	// xr_optimizedsurfaces. Engine_SetRenderTarget copies the flag into the surface capabilities.
	SetFlag(XR_ENGINEFLAGS_OPTIMIZEDSURFACES, p->GetValuei("xr_generatesurfaces", 1) != 0);
	// The two draw-mode bits are cleared and then replaced. Masking after the shift confines the
	// value to them: 5 << 22 is 0x1400000, whose upper bit is XR_ENGINEFLAGS_FREEZE, and the mask
	// leaves 0x400000, which is mode 1. The cast to uint32 keeps the shift well defined for
	// negative values.
	m_EngineFlags = (m_EngineFlags & ~uint32(XR_ENGINEFLAGS_DRAWMODEMASK)) |
					((uint32(p->GetValuei("xr_drawmode", 0)) << XR_ENGINEFLAGS_DRAWMODESHIFT) & XR_ENGINEFLAGS_DRAWMODEMASK);
	SetFlag(XR_ENGINEFLAGS_CLEARVIEWPORT, p->GetValuei("xr_clearviewport", 1) & 1);
	SetFlag(XR_ENGINEFLAGS_OBJECTSONLY, p->GetValuei("XR_OBJECTSONLY", 0) != 0);
	SetFlag(XR_ENGINEFLAGS_WORLDONLY, p->GetValuei("XR_WORLDONLY", 0) != 0);
}

void CXR_EngineImpl::WriteSettings()
{
	// Only an engine that found the system reads or writes settings.
	CRegistry* pEnv = m_pSystem ? m_pSystem->GetEnvironment() : nullptr;
	if (!pEnv)
		return;
	// Fewer values are written than ReadSettings reads: the fog switches, draw mode, viewport
	// clear, optimized surfaces, xr_temptlenable and the world-only and objects-only flags are
	// left out. A new persistent setting needs a line in both methods.
	pEnv->SetKeyi("XR_FLARES", (m_EngineFlags & XR_ENGINEFLAGS_FLARES) ? 1 : 0);
	pEnv->SetKeyi("XR_DLIGHT", (m_EngineFlags & XR_ENGINEFLAGS_DYNLIGHT) ? 1 : 0);
	pEnv->SetKeyi("XR_FASTLIGHT", m_bFastLight);
	pEnv->SetKeyi("XR_WALLMARKS", (m_EngineFlags & XR_ENGINEFLAGS_WALLMARKS) ? 1 : 0);
	pEnv->SetKeyi("XR_SHADOWDECALS", (m_EngineFlags & XR_ENGINEFLAGS_SHADOWDECALS) ? 1 : 0);
	pEnv->SetKeyf("XR_LODOFFSET", m_LODOffset);
	pEnv->SetKeyf("XR_LODSCALEBIAS", m_LODScaleBias);
	pEnv->SetKeyi("XR_SURFOPTIONS", m_SurfOptions);
	pEnv->SetKeyi("XR_STENCILSHADOWS", (m_EngineFlags & XR_ENGINEFLAGS_STENCILSHADOWS) ? 1 : 0);
	// Writes the configured size, already clamped, and not the possibly smaller size that
	// SizeRenderTargets chose for the last view area.
	pEnv->SetKeyi("XR_PORTALTEXTURESIZE", m_PortalTextureSize);
	pEnv->SetKeyi("XR_SHADOWDECALTEXTURESIZE", m_ShadowDecalTextureSize);
}

void CXR_EngineImpl::Create_PortalTextureContainer()
{
	// Assigning to the smart pointer drops the engine's reference to an earlier container, so the
	// method can be called again. The count passed below is fixed; the texture size is set by
	// SizeRenderTargets in each Engine_Render, so a size changed on the console reaches the
	// container with the next frame.
	m_spTCPortals = new CTextureContainer_EnginePortals;
	if (!m_spTCPortals)
		ThrowMemError("Create_PortalTextureContainer");
	m_spTCPortals->CreateTextures(XR_PORTAL_TEXTURES, this);
}

void CXR_EngineImpl::Create_ShadowDecalTextureContainer()
{
	m_spTCShadowDecals = new CTextureContainer_ShadowDecals;
	if (!m_spTCShadowDecals)
		ThrowMemError("Create_ShadowDecalTextureContainer");
	m_spTCShadowDecals->CreateTextures(XR_SHADOWDECAL_TEXTURES, this);
}

void CXR_EngineImpl::Create_ScreenTextureContainer()
{
	m_spTCScreen = new CTextureContainer_Screen;
	if (!m_spTCScreen)
		ThrowMemError("Create_ScreenTextureContainer");
	m_spTCScreen->CreateTextures(XR_SCREEN_TEXTURES, this);
}

void CXR_EngineImpl::OnPrecache()
{
	for (int i = 0; i < m_lspVC.Len(); i++)
		m_lspVC[i]->OnPrecache();
	// The texture context is null until Create has found it. The views above have had their
	// precache call by then; only the texture parameters are skipped.
	if (!m_pTC)
		return;
	// Zero is taken as "no such texture", so a missing wire texture is passed over here.
	// VBM_Render uses the same texture for its wire pass.
	if (int ID = m_pTC->GetTextureID("SPECIAL_WIREGREEN"))
		m_pTC->SetTextureParam(ID, CTC_TEXTUREPARAM_FLAGS, 1);
	// The count is tested because local index 0 is only meaningful in a container that has at
	// least one texture.
	if (m_spTCScreen && m_spTCScreen->GetNumLocal() > 0)
		m_pTC->SetTextureParam(m_spTCScreen->GetTextureID(0), CTC_TEXTUREPARAM_FLAGS, 1);
}

void CXR_EngineImpl::SetDebugFont(CReferenceCount* _pFont)
{
	m_spDebugFont = _pFont;
}

// ---------------------------------------------------------------------------------
// Console commands
// ---------------------------------------------------------------------------------
void CXR_EngineImpl::Register(CParser& _Parser)
{
	// The text in angle brackets has to agree with what the handler reads: an i_expr is fetched
	// with GetInt and an f_expr with GetFloat, by position from 0. A command that is also a
	// setting needs its handler and ReadSettings to treat the value alike, or the same number
	// would mean different things in the two places.
	_Parser.RegCommand("xr_debugflags<i_expr>", &CXR_EngineImpl::Con_DebugFlags, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_flares<i_expr>", &CXR_EngineImpl::Con_Flares, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_dlight<i_expr>", &CXR_EngineImpl::Con_DLight, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_fastlight<i_expr>", &CXR_EngineImpl::Con_FastLight, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_wallmarks<i_expr>", &CXR_EngineImpl::Con_WallMarks, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_shadowdecals<i_expr>", &CXR_EngineImpl::Con_ShadowDecals, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_lodoffset<f_expr>", &CXR_EngineImpl::Con_LODOffset, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_lodscalebias<f_expr>", &CXR_EngineImpl::Con_LODScaleBias, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_showbounding<i_expr>", &CXR_EngineImpl::Con_ShowBounding, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_worldonly<i_expr>", &CXR_EngineImpl::Con_WorldOnly, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_switchobjworldonly", &CXR_EngineImpl::Con_SwitchObjWorldOnly, eCallType_Args,
		SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_objectsonly<i_expr>", &CXR_EngineImpl::Con_ObjectsOnly, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_portalsonly<i_expr>", &CXR_EngineImpl::Con_PortalsOnly, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_sky<i_expr>", &CXR_EngineImpl::Con_Sky, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_showtiming<i_expr>", &CXR_EngineImpl::Con_ShowTiming, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_showvbtime<i_expr>", &CXR_EngineImpl::Con_ShowVBTime, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_showfoginfo<i_expr>", &CXR_EngineImpl::Con_ShowFogInfo, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_showrecurse<i_expr>", &CXR_EngineImpl::Con_ShowRecurse, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_showportalfence<i_expr>", &CXR_EngineImpl::Con_ShowPortalFence, eCallType_Args,
		SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_vfog<i_expr>", &CXR_EngineImpl::Con_VFog, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_zfog<i_expr>", &CXR_EngineImpl::Con_ZFog, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_nhfog<i_expr>", &CXR_EngineImpl::Con_NHFog, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_surfoptions<i_expr>", &CXR_EngineImpl::Con_SurfOptions, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_stencilshadows<i_expr>", &CXR_EngineImpl::Con_StencilShadows, eCallType_Args,
		SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_portaltexturesize<i_expr>", &CXR_EngineImpl::Con_PortalTextureSize, eCallType_Args,
		SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_shadowdecaltexturesize<i_expr>", &CXR_EngineImpl::Con_ShadowDecalTextureSize,
		eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_unifiedclear<i_expr>", &CXR_EngineImpl::Con_UnifiedClear, eCallType_Args, SCRIPT_TYPE_VOID);
	// The one command with three arguments; the handler reads them as positions 0, 1 and 2.
	_Parser.RegCommand("xr_unifiedambience<i_expr>,<i_expr>,<i_expr>", &CXR_EngineImpl::Con_UnifiedAmbience,
		eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_temptlenable<i_expr>", &CXR_EngineImpl::Con_TempTLEnable, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_showvbtypes<i_expr>", &CXR_EngineImpl::Con_ShowVBTypes, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_optimizedsurfaces<i_expr>", &CXR_EngineImpl::Con_OptimizedSurfaces, eCallType_Args,
		SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_drawmode<i_expr>", &CXR_EngineImpl::Con_DrawMode, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_freeze<i_expr>", &CXR_EngineImpl::Con_Freeze, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_clearviewport<i_expr>", &CXR_EngineImpl::Con_ClearViewport, eCallType_Args,
		SCRIPT_TYPE_VOID);
	_Parser.RegCommand("xr_fogculloffset<i_expr>", &CXR_EngineImpl::Con_FogCullOffset, eCallType_Args,
		SCRIPT_TYPE_VOID);
}

void CXR_EngineImpl::Con_DebugFlags(const CScriptArgs& _Args, NumStrValue&) { m_DebugFlags = _Args.GetInt(0); }
void CXR_EngineImpl::Con_Flares(const CScriptArgs& _Args, NumStrValue&) { SetFlag(XR_ENGINEFLAGS_FLARES, _Args.GetInt(0) & 1); }
void CXR_EngineImpl::Con_DLight(const CScriptArgs& _Args, NumStrValue&) { SetFlag(XR_ENGINEFLAGS_DYNLIGHT, _Args.GetInt(0) & 1); }
void CXR_EngineImpl::Con_FastLight(const CScriptArgs& _Args, NumStrValue&) { m_bFastLight = _Args.GetInt(0); }
void CXR_EngineImpl::Con_WallMarks(const CScriptArgs& _Args, NumStrValue&) { SetFlag(XR_ENGINEFLAGS_WALLMARKS, _Args.GetInt(0) & 1); }
void CXR_EngineImpl::Con_ShadowDecals(const CScriptArgs& _Args, NumStrValue&)
{
	SetFlag(XR_ENGINEFLAGS_SHADOWDECALS, _Args.GetInt(0) & 1);
}
void CXR_EngineImpl::Con_LODOffset(const CScriptArgs& _Args, NumStrValue&) { m_LODOffset = _Args.GetFloat(0); }
void CXR_EngineImpl::Con_LODScaleBias(const CScriptArgs& _Args, NumStrValue&) { m_LODScaleBias = _Args.GetFloat(0); }
void CXR_EngineImpl::Con_ShowBounding(const CScriptArgs& _Args, NumStrValue&)
{
	SetFlag(XR_ENGINEFLAGS_SHOWBOUNDING, _Args.GetInt(0) & 1);
}
void CXR_EngineImpl::Con_WorldOnly(const CScriptArgs& _Args, NumStrValue&) { SetFlag(XR_ENGINEFLAGS_WORLDONLY, _Args.GetInt(0) & 1); }

void CXR_EngineImpl::Con_SwitchObjWorldOnly(const CScriptArgs&, NumStrValue&)
{
	// One counter for the whole process, as the command has always stepped it.
	static int s_Step = 0;
	// The counter cycles through 1, 2, 3, 0, which shows objects only, world only, both flags set,
	// then neither. It does not look at the present flags, so after xr_worldonly or xr_objectsonly
	// the next call still continues from its own last step and overwrites both.
	s_Step = (s_Step + 1) & 3;
	SetFlag(XR_ENGINEFLAGS_OBJECTSONLY, (s_Step & 1) != 0);
	SetFlag(XR_ENGINEFLAGS_WORLDONLY, (s_Step & 2) != 0);
}

void CXR_EngineImpl::Con_ObjectsOnly(const CScriptArgs& _Args, NumStrValue&)
{
	SetFlag(XR_ENGINEFLAGS_OBJECTSONLY, _Args.GetInt(0) & 1);
}
void CXR_EngineImpl::Con_PortalsOnly(const CScriptArgs& _Args, NumStrValue&)
{
	SetFlag(XR_ENGINEFLAGS_PORTALSONLY, _Args.GetInt(0) & 1);
}
void CXR_EngineImpl::Con_Sky(const CScriptArgs& _Args, NumStrValue&) { SetFlag(XR_ENGINEFLAGS_SKY, _Args.GetInt(0) & 1); }
void CXR_EngineImpl::Con_ShowTiming(const CScriptArgs& _Args, NumStrValue&)
{
	// The four low bits of the argument land in bits 9 to 12, which is the timing mask 0x1E00. So
	// 1 sets the summary flag 0x200, 2 the model timing flag 0x400, and 3 both; higher bits of the
	// argument are dropped before they can reach the fog-info flag 0x2000.
	m_EngineFlags = (m_EngineFlags & ~uint32(XR_ENGINEFLAGS_TIMINGMASK)) | ((uint32(_Args.GetInt(0)) & 0xf) << 9);
}
void CXR_EngineImpl::Con_ShowVBTime(const CScriptArgs& _Args, NumStrValue&) { m_ShowVBTime = _Args.GetInt(0); }
void CXR_EngineImpl::Con_ShowFogInfo(const CScriptArgs& _Args, NumStrValue&)
{
	// Any nonzero value counts here and for the three fog commands below, unlike the neighbouring
	// handlers that test the lowest bit.
	SetFlag(XR_ENGINEFLAGS_SHOWFOGINFO, _Args.GetInt(0) != 0);
}
void CXR_EngineImpl::Con_ShowRecurse(const CScriptArgs& _Args, NumStrValue&)
{
	SetFlag(XR_ENGINEFLAGS_SHOWRECURSE, _Args.GetInt(0) & 1);
}
void CXR_EngineImpl::Con_ShowPortalFence(const CScriptArgs& _Args, NumStrValue&)
{
	SetFlag(XR_ENGINEFLAGS_SHOWPORTALFENCE, _Args.GetInt(0) & 1);
}
void CXR_EngineImpl::Con_VFog(const CScriptArgs& _Args, NumStrValue&) { SetFlag(XR_ENGINEFLAGS_VFOG, _Args.GetInt(0) != 0); }
void CXR_EngineImpl::Con_ZFog(const CScriptArgs& _Args, NumStrValue&) { SetFlag(XR_ENGINEFLAGS_ZFOG, _Args.GetInt(0) != 0); }
void CXR_EngineImpl::Con_NHFog(const CScriptArgs& _Args, NumStrValue&) { SetFlag(XR_ENGINEFLAGS_NHFOG, _Args.GetInt(0) != 0); }
void CXR_EngineImpl::Con_SurfOptions(const CScriptArgs& _Args, NumStrValue&) { m_SurfOptions = _Args.GetInt(0); }
void CXR_EngineImpl::Con_StencilShadows(const CScriptArgs& _Args, NumStrValue&)
{
	SetFlag(XR_ENGINEFLAGS_STENCILSHADOWS, _Args.GetInt(0) & 1);
}
void CXR_EngineImpl::Con_PortalTextureSize(const CScriptArgs& _Args, NumStrValue&)
{
	m_PortalTextureSize = ClampTextureSize(_Args.GetInt(0));
}
void CXR_EngineImpl::Con_ShadowDecalTextureSize(const CScriptArgs& _Args, NumStrValue&)
{
	m_ShadowDecalTextureSize = ClampTextureSize(_Args.GetInt(0));
}
void CXR_EngineImpl::Con_UnifiedClear(const CScriptArgs& _Args, NumStrValue&) { m_UnifiedClear = _Args.GetInt(0); }

void CXR_EngineImpl::Con_UnifiedAmbience(const CScriptArgs& _Args, NumStrValue&)
{
	// Each channel is clamped to 0..255 on both sides, so a negative value cannot
	// borrow into the neighbouring channels or the alpha.
	auto Channel = [](int _v) { return uint32((_v < 0) ? 0 : (_v > 255) ? 255 : _v); };
	// The arguments fill bits 16 to 23, 8 to 15 and 0 to 7 in that order, with the alpha fixed at
	// 255. The arguments 255, 128, 0 give 0xFFFF8000, and 300, -5, 32 give 0xFFFF0020.
	m_UnifiedAmbience = CPixel32(0xFF000000u | (Channel(_Args.GetInt(0)) << 16) | (Channel(_Args.GetInt(1)) << 8) |
								 Channel(_Args.GetInt(2)));
}

void CXR_EngineImpl::Con_TempTLEnable(const CScriptArgs& _Args, NumStrValue&) { m_TLEnable = _Args.GetInt(0) != 0; }
void CXR_EngineImpl::Con_ShowVBTypes(const CScriptArgs& _Args, NumStrValue&) { m_ShowVBTypes = _Args.GetInt(0); }
void CXR_EngineImpl::Con_OptimizedSurfaces(const CScriptArgs& _Args, NumStrValue&)
{
	SetFlag(XR_ENGINEFLAGS_OPTIMIZEDSURFACES, _Args.GetInt(0) != 0);
}
void CXR_EngineImpl::Con_DrawMode(const CScriptArgs& _Args, NumStrValue&)
{
	// Masked with 3 before the shift, so only the two draw-mode bits can change and 4 acts like 0.
	// VBM_Render explains the modes by its tests: bit 1 adds wires, bit 2 leaves out the normal
	// drawing.
	m_EngineFlags = (m_EngineFlags & ~uint32(XR_ENGINEFLAGS_DRAWMODEMASK)) |
					((uint32(_Args.GetInt(0)) & 3) << XR_ENGINEFLAGS_DRAWMODESHIFT);
}
void CXR_EngineImpl::Con_Freeze(const CScriptArgs& _Args, NumStrValue&) { SetFlag(XR_ENGINEFLAGS_FREEZE, _Args.GetInt(0) & 1); }
void CXR_EngineImpl::Con_ClearViewport(const CScriptArgs& _Args, NumStrValue&)
{
	SetFlag(XR_ENGINEFLAGS_CLEARVIEWPORT, _Args.GetInt(0) & 1);
}
void CXR_EngineImpl::Con_FogCullOffset(const CScriptArgs& _Args, NumStrValue&)
{
	// Kept apart from m_FogCullOffset, which SetVar and SetVarf write. While this value is nonzero
	// GetVarf returns it in place of theirs; entering 0 gives control back to them without losing
	// what they stored.
	m_ConFogCullOffset = fp32(_Args.GetInt(0));
}

// ---------------------------------------------------------------------------------
// Variables
// ---------------------------------------------------------------------------------
// The integer forms truncate the float fields; a value beyond the integer range (or
// not a number, as from a setting or a command) reads as the integer minimum, as the
// processor's truncation gives it, rather than overflowing the conversion.
int CXR_EngineImpl::GetVar(int _Var)
{
	// Turns a flag test into 0 or 1, so callers do not see the flag's position in the word.
	auto Bit = [this](uint32 _Mask) { return (m_EngineFlags & _Mask) ? 1 : 0; };
	switch (_Var)
	{
	case XR_ENGINE_MODE: return m_Mode;
	case XR_ENGINE_FLARES: return Bit(XR_ENGINEFLAGS_FLARES);
	case XR_ENGINE_DYNLIGHT: return Bit(XR_ENGINEFLAGS_DYNLIGHT);
	case XR_ENGINE_FASTLIGHT: return m_bFastLight;
	case XR_ENGINE_WALLMARKS: return Bit(XR_ENGINEFLAGS_WALLMARKS);
	case XR_ENGINE_LODOFFSET: return M_TruncToInt(m_LODOffset);
	case XR_ENGINE_FOVFACTOR: return M_TruncToInt(m_CurrentFOVFactor);
	case XR_ENGINE_VBSKIP: return m_VBSkip;
	case XR_ENGINE_FOGDEPTH: return Bit(XR_ENGINEFLAGS_ZFOG);
	case XR_ENGINE_FOGVERTEX: return Bit(XR_ENGINEFLAGS_VFOG);
	case XR_ENGINE_FOGNH: return Bit(XR_ENGINEFLAGS_NHFOG);
	case XR_ENGINE_LIGHTSCALE: return M_TruncToInt(m_LightScale);
	case XR_ENGINE_RENDERTIME: return M_TruncToInt(m_RenderTime);
	case XR_ENGINE_SURFOPTIONS: return m_SurfOptions;
	case XR_ENGINE_SURFCAPS: return m_SurfCaps;
	case XR_ENGINE_STENCILSHADOWS: return Bit(XR_ENGINEFLAGS_STENCILSHADOWS);
	case XR_ENGINE_SHADOWDECALS: return Bit(XR_ENGINEFLAGS_SHADOWDECALS);
	case XR_ENGINE_NORENDERTOTEXTURE: return Bit(XR_ENGINEFLAGS_NORENDERTOTEXTURE);
	// Goes through GetVarf so that the console override applies to the integer form too. GetVarf
	// has its own case for this variable, so the two methods do not call each other endlessly.
	case XR_ENGINE_FOGCULLOFFSET: return M_TruncToInt(GetVarf(XR_ENGINE_FOGCULLOFFSET));
	case XR_ENGINE_CLEARVIEWPORT: return Bit(XR_ENGINEFLAGS_CLEARVIEWPORT);
	// The packed colour keeps its bits but reads as a negative int because the alpha is 255: the
	// default 0xFF202020 becomes -14671840. Convert it back to uint32 before taking channels from
	// it.
	case XR_ENGINE_UNIFIED_AMBIENCE: return int(uint32(m_UnifiedAmbience));
	// Gives the value latched at the start of the frame, not m_TLEnable, so a console change
	// during a frame is not seen until the next one.
	case XR_ENGINE_TLENABLE: return m_TLEnableFrame;
	case XR_ENGINE_SHOWVBTYPES: return m_ShowVBTypes;
	default: return 0;
	}
}

fp32 CXR_EngineImpl::GetVarf(int _Var)
{
	switch (_Var)
	{
	case XR_ENGINE_LODOFFSET: return m_LODOffset;
	case XR_ENGINE_FOVFACTOR: return m_CurrentFOVFactor;
	case XR_ENGINE_LIGHTSCALE: return m_LightScale;
	case XR_ENGINE_RENDERTIME: return m_RenderTime;
	case XR_ENGINE_FOGCULLOFFSET: return (m_ConFogCullOffset != 0.0f) ? m_ConFogCullOffset : m_FogCullOffset;
	// Everything without a fractional field is read as an integer and converted; an integer beyond
	// 2^24 may be rounded, and an unknown number gives 0 as in GetVar.
	default: return fp32(GetVar(_Var));
	}
}

void CXR_EngineImpl::SetVar(int _Var, int _Value)
{
	switch (_Var)
	{
	case XR_ENGINE_MODE: m_Mode = _Value; break;
	case XR_ENGINE_FLARES: SetFlag(XR_ENGINEFLAGS_FLARES, _Value & 1); break;
	case XR_ENGINE_DYNLIGHT: SetFlag(XR_ENGINEFLAGS_DYNLIGHT, _Value & 1); break;
	case XR_ENGINE_FASTLIGHT: m_bFastLight = _Value; break;
	case XR_ENGINE_WALLMARKS: SetFlag(XR_ENGINEFLAGS_WALLMARKS, _Value & 1); break;
	case XR_ENGINE_LODOFFSET: m_LODOffset = fp32(_Value); break;
	// Negative skips are stored as 0, so readers of this variable can count on a value of at least
	// 0.
	case XR_ENGINE_VBSKIP: m_VBSkip = (_Value < 0) ? 0 : _Value; break;
	case XR_ENGINE_FOGDEPTH: SetFlag(XR_ENGINEFLAGS_ZFOG, _Value != 0); break;
	case XR_ENGINE_FOGVERTEX: SetFlag(XR_ENGINEFLAGS_VFOG, _Value != 0); break;
	case XR_ENGINE_FOGNH: SetFlag(XR_ENGINEFLAGS_NHFOG, _Value != 0); break;
	// Forwarded so that the reciprocal is updated together with the scale. SetVarf handles this
	// variable itself and does not come back here.
	case XR_ENGINE_LIGHTSCALE: SetVarf(XR_ENGINE_LIGHTSCALE, fp32(_Value)); break;
	case XR_ENGINE_RENDERTIME: m_RenderTime = fp32(_Value); break;
	case XR_ENGINE_SURFOPTIONS: m_SurfOptions = _Value; break;
	case XR_ENGINE_SURFCAPS: m_SurfCaps = _Value; break;
	case XR_ENGINE_STENCILSHADOWS: SetFlag(XR_ENGINEFLAGS_STENCILSHADOWS, _Value & 1); break;
	case XR_ENGINE_SHADOWDECALS: SetFlag(XR_ENGINEFLAGS_SHADOWDECALS, _Value & 1); break;
	case XR_ENGINE_NORENDERTOTEXTURE: SetFlag(XR_ENGINEFLAGS_NORENDERTOTEXTURE, _Value != 0); break;
	// Stored even while the console override is active, but GetVar and GetVarf show it only once
	// that override is 0.
	case XR_ENGINE_FOGCULLOFFSET: m_FogCullOffset = fp32(_Value); break;
	case XR_ENGINE_CLEARVIEWPORT: SetFlag(XR_ENGINEFLAGS_CLEARVIEWPORT, _Value & 1); break;
	case XR_ENGINE_UNIFIED_ADDLIGHTOCCLUSION:
		// The literal is split in two because a hex escape takes in every hex digit that follows;
		// written as one piece, \xA7 would swallow the characters cf80 as well. No state changes
		// for this variable.
		ConsoleWrite("\xA7" "cf80WARNING: (CXR_EngineImpl::SetVar XR_ENGINE_UNIFIED_ADDLIGHTOCCLUSION) NOP");
		break;
	// Variables that can be read but not set also end here without a message: the FOV factor, the
	// unified ambience, the frame's TL switch and the shown VB types.
	default:
		// The engine client (16) is set through SetEngineClient: no pointer fits an int.
		break;
	}
}

void CXR_EngineImpl::SetVarf(int _Var, fp32 _Value)
{
	switch (_Var)
	{
	case XR_ENGINE_LIGHTSCALE:
		m_LightScale = _Value;
		// A scale of 4 stores 0.25. A scale of 0 stores 0 instead of dividing, so code that
		// multiplies by the reciprocal gets 0 and not infinity.
		m_LightScaleRecp = (_Value != 0.0f) ? 1.0f / _Value : 0.0f;
		break;
	case XR_ENGINE_RENDERTIME: m_RenderTime = _Value; break;
	case XR_ENGINE_FOGCULLOFFSET: m_FogCullOffset = _Value; break;
	// The remaining variables are set through their integer form, so 2.7 arrives as 2.
	default: SetVar(_Var, M_TruncToInt(_Value)); break;
	}
}

// ---------------------------------------------------------------------------------
// Getters
// ---------------------------------------------------------------------------------
CXR_ViewContext* CXR_EngineImpl::GetVC()
{
	// The length test matters because VC() indexes the list and raises a range error when Create
	// has made no views. The next two getters guard themselves in the same way.
	return m_lspVC.Len() ? VC() : nullptr;
}

CXR_WorldLightState* CXR_EngineImpl::GetWLS()
{
	return m_lspVC.Len() ? VC()->GetWLS() : nullptr;
}

CXR_FogState* CXR_EngineImpl::GetFogState()
{
	return m_lspVC.Len() ? VC()->m_spFogState.Get() : nullptr;
}

CXR_Portal* CXR_EngineImpl::GetPortal(int _iPortal)
{
	if (!m_lspVC.Len())
		return nullptr;
	CXR_ViewContextImpl* pVC = VC();
	// The bound is the view's count of submitted portals and not the length of its array, so a
	// slot beyond that count is never handed out. The pointer goes into the view's own storage and
	// is valid until that view is begun again.
	if (_iPortal < 0 || _iPortal >= pVC->m_nPortals)
		return nullptr;
	return &pVC->m_lPortals[_iPortal];
}

CRC_Attributes& CXR_EngineImpl::SetMirrorCull(CRC_Attributes& _Attrib)
{
	// A reflection reverses the winding of triangles, so culling has to be inverted in a mirrored
	// view. The flag is also cleared in the other case, because the caller's attribute may still
	// carry it from an earlier view. The same object is returned for chaining.
	if (m_lspVC.Len() && VC()->m_bMirrored)
		_Attrib.Attrib_Enable(CRC_FLAGS_CULLINVERT);
	else
		_Attrib.Attrib_Disable(CRC_FLAGS_CULLINVERT);
	return _Attrib;
}

void* CXR_EngineImpl::GetInterface(int _Kind)
{
	switch (_Kind)
	{
	case XR_ENGINE_INTERFACE_SHADOWDECALS:
		// Both conditions are needed: decals switched on, and rendering to textures not ruled out.
		// Callers must expect null whenever either changes, and must cast the result back to the
		// exact container class, as void* carries no type.
		if ((m_EngineFlags & XR_ENGINEFLAGS_SHADOWDECALS) && !(m_EngineFlags & XR_ENGINEFLAGS_NORENDERTOTEXTURE))
			return m_spTCShadowDecals.Get();
		return nullptr;
	case XR_ENGINE_INTERFACE_SCREEN: return m_spTCScreen.Get();
	default: return nullptr;
	}
}

// ---------------------------------------------------------------------------------
// The vertex-buffer manager
// ---------------------------------------------------------------------------------
void CXR_EngineImpl::VBM_Begin()
{
	// The manager serves one view at a time. A second begin before the matching end, also from a
	// deeper view, is an error and not a nested list.
	if (m_iVBMDepth != -1)
		ThrowError("VBM_Begin", CStr("Invalid operation. %d != -1", m_iVBMDepth).Str());
	m_spVBM->Begin(m_pRender);
	// Set only after Begin has returned, so an exception from Begin leaves the manager marked
	// closed. The stored index lets VBM_End check that the same view closes it.
	m_iVBMDepth = m_iCurrentVC;
}

void CXR_EngineImpl::VBM_End()
{
	// Also catches an end without a begin: in the main view the message then reads "-1 != 0". A
	// deeper view pushed after VBM_Begin in view 0 and trying to end it gives "0 != 1".
	if (m_iVBMDepth != m_iCurrentVC)
		ThrowError("VBM_End", CStr("Invalid operation. %d != %d", m_iVBMDepth, m_iCurrentVC).Str());
	m_spVBM->Sort_Timed();
	// Clears the fog state of the current view, which the test above has shown to be the view that
	// opened the manager. Engine_EndFrame does the same when it closes the manager after an
	// exception.
	VBM_ClearFog();
	m_iVBMDepth = -1;
}

void CXR_EngineImpl::VBM_Render(int _nSkip)
{
	// Records are drawn only from a closed manager, which means after VBM_End has sorted them.
	if (m_iVBMDepth != -1)
		ThrowError("VBM_Render", CStr("Invalid operation. %d != -1", m_iVBMDepth).Str());
	if (!m_pRender)
		ThrowError("VBM_Render", "Invalid render target.");
	// The two bits combine freely: mode 0 draws normally, 1 draws normally and then adds wires, 2
	// draws nothing, and 3 draws wires alone.
	const int DrawMode = int((m_EngineFlags & XR_ENGINEFLAGS_DRAWMODEMASK) >> XR_ENGINEFLAGS_DRAWMODESHIFT);
	if (!(DrawMode & 2))
		m_spVBM->Render(m_pRender, m_ShowVBTime, _nSkip);
	if (DrawMode & 1)
	{
		// The same records again as green wires over what was drawn.
		m_pRender->Attrib_Push();
		m_pRender->Attrib_GlobalEnable(R_FLG_WIRE);
		// Undoes the two calls above in reverse order, also when the drawing below throws;
		// otherwise the global wire flag would stay on for whatever is drawn later with this
		// context. The context pointer is copied into the lambda, so it does not depend on
		// m_pRender staying the same.
		TScopeExit Restore([pRC = m_pRender] {
			pRC->Attrib_GlobalDisable(R_FLG_WIRE);
			pRC->Attrib_Pop();
		});
		CRC_Attributes Attr;
		Attr.SetDefault();
		SetMirrorCull(Attr);
		CTextureContext* pTC = m_pRender->Texture_GetTC();
		// Without a texture context, ID 0 is used and the wires are still drawn.
		Attr.Attrib_TextureID(0, pTC ? pTC->GetTextureID("SPECIAL_WIREGREEN") : 0);
		Attr.m_TexEnvMode[0] = 2;
		// With the depth comparison off, wires behind nearer surfaces show as well.
		Attr.Attrib_Disable(CRC_FLAGS_ZCOMPARE);
		Attr.Attrib_RasterMode(4);
		m_pRender->Attrib_Set(Attr);
		m_spVBM->Render(m_pRender, m_ShowVBTime | CXR_VBMRENDER_NOATTRIB, _nSkip);
	}
}

void CXR_EngineImpl::VBM_ClearFog()
{
	if (CXR_FogState* pFog = GetFogState())
		pFog->ClearAttribCache();
}

// ---------------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------------
void CXR_EngineImpl::Engine_SetRenderTarget(CRenderContext* _pRC)
{
	// Tested before anything is stored, so a null argument leaves the previous target and its
	// capabilities untouched.
	if (!_pRC)
		ThrowError("Engine_SetRenderTarget", "Invalid render target.");
	m_pRender = _pRC;
	m_RenderCaps_Flags = _pRC->Caps_Flags();
	m_RenderCaps_Level = _pRC->Attrib_GlobalGetVar(CRC_GLOBALVAR_LEVEL);

	// The mask is rebuilt from nothing on each call, so a value stored with SetVar lasts only
	// until the next render target is set. The levels accumulate: level 3 gives 0x3 and level 4
	// gives 0x7, and with optimized surfaces on, level 4 gives at least 0x87. A change of that
	// engine flag likewise shows only after the next call.
	int Caps = 0;
	if (m_RenderCaps_Level >= 2)
		Caps |= 0x1;
	if (m_RenderCaps_Level >= 3)
		Caps |= 0x2;
	if (m_RenderCaps_Level >= 4)
		Caps |= 0x4;
	if (m_RenderCaps_Flags & 0x20)
		Caps |= 0x10;
	if (m_RenderCaps_Flags & 0x40000)
		Caps |= 0x20;
	if (m_RenderCaps_Flags & 0x20000)
		Caps |= 0x40;
	if (m_EngineFlags & XR_ENGINEFLAGS_OPTIMIZEDSURFACES)
		Caps |= 0x80;
	if (m_RenderCaps_Flags & 0x80000)
		Caps |= 0x100;
	if (m_RenderCaps_Flags & 0x200000)
		Caps |= 0x200;
	m_SurfCaps = Caps;
}

void CXR_EngineImpl::SizeRenderTargets(CRC_Viewport* _pVP)
{
	const CRct Area = _pVP->GetViewArea();
	const int w = Area.GetWidth();
	const int h = Area.GetHeight();
	// For a 640 by 480 view the shorter side is 480 and Fit is 256. A portal size of 512 is then
	// cut to 256, while a decal size of 128 stays. With the capability flag below both settings
	// are used as they are.
	const int Fit = FloorPow2((w < h) ? w : h);
	const bool bAnySize = (m_RenderCaps_Flags & CRC_CAPS_FLAGS_PORTALTEXTURESIZE) != 0;
	const int PortalSize = bAnySize ? m_PortalTextureSize : ((m_PortalTextureSize < Fit) ? m_PortalTextureSize : Fit);
	const int DecalSize =
		bAnySize ? m_ShadowDecalTextureSize : ((m_ShadowDecalTextureSize < Fit) ? m_ShadowDecalTextureSize : Fit);
	if (m_spTCPortals)
		m_spTCPortals->SetTextureSize(PortalSize, PortalSize);
	if (m_spTCShadowDecals)
		m_spTCShadowDecals->SetTextureSize(DecalSize, DecalSize);
	// Rounded up, not down, so that the texture covers the whole view area: 640 by 480 gives 1024
	// by 512. The size settings play no part here.
	if (m_spTCScreen)
		m_spTCScreen->SetTextureSize(CeilPow2(w), CeilPow2(h));
}

// Runs one frame: takes over the target, derives the back plane and view volume from its viewport,
// then builds and renders the main view, from which deeper views are entered. Create must have
// run. The order matters, as the render-target sizes depend on capabilities read from the target
// and must be settled before any view is built.
void CXR_EngineImpl::Engine_Render(CRenderContext* _pRC, const CMat4Dfp32& _Camera,
	CXR_SceneGraphInstance* _pSceneGraph)
{
	MSCOPE(CXR_EngineImpl::Engine_Render, XR_ENGINE);
	// 1. The render context and the frame's counters.
	Engine_SetRenderTarget(_pRC);
	// Checked before the scope guard below is made and before frame state is touched, so this
	// error needs no cleaning up.
	if (!m_lspVC.Len())
		ThrowError("Engine_Render", "Not created.");
	m_pSceneGraph = _pSceneGraph;
	m_iCurrentVC = 0;
	m_nPasses = 0;
	// However the frame ends, it ends in the main view with the manager closed and no
	// scene graph: a model that throws leaves the next frame nothing to trip over.
	TScopeExit EndFrame([this] { Engine_EndFrame(); });

	// 2. The back plane in world space, its positive side beyond it.
	CRC_Viewport* pVP = _pRC->Viewport_Get();
	// With a back plane at 4000, a view-space point at z = 5000 lies at +1000 and one at z = 100
	// at -3900. The camera matrix then carries the plane from view to world space.
	CPlane3Dfp32 ClipPlane(CVec3Dfp32(0, 0, 1), -pVP->GetBackPlane());
	ClipPlane.Transform(_Camera);

	// 3. The view volume.
	CRC_ClipVolume Clip;
	pVP->GetClipVolume(Clip, nullptr);

	// 4, 5. Per-frame state and the render-target sizes.
	m_TLEnableFrame = m_TLEnable & 1;
	m_nTexturePortals = 0;
	SizeRenderTargets(pVP);

	// 6 - 9. The main view.
	{
		_pRC->Attrib_Push();
		// Declared after EndFrame and in an inner block, so on any exit the attributes are popped
		// first and the engine state is reset afterwards.
		TScopeExit PopAttrib([_pRC] { _pRC->Attrib_Pop(); });
		_pRC->Attrib_Enable(CRC_FLAGS_ZCOMPARE);
		// Row 3 of the camera matrix is its translation, passed separately as the viewing
		// position.
		Engine_BuildViewContext(_Camera, _Camera.GetRow(3), Clip, ClipPlane, XR_VIEWKIND_MAIN);
		Engine_RenderViewContext();
	}

	// 10. The recursion trace's summary.
	if (m_EngineFlags & XR_ENGINEFLAGS_SHOWRECURSE)
		ConsoleWrite(CStr("RenderComplete, %d passes, %d texture-portals", m_nPasses, m_nTexturePortals));
}

void CXR_EngineImpl::Engine_EndFrame()
{
	// A view left between VBM_Begin and VBM_End by an exception: its records are dropped
	// (the next VBM_Begin starts the list afresh) and the manager is closed.
	if (m_iVBMDepth != -1)
	{
		// Has to come before the switch to view 0 below, because it clears the fog state of
		// whichever view is current at this moment.
		VBM_ClearFog();
		m_iVBMDepth = -1;
	}
	// Going through Engine_SetCurrentVC also brings back the main view's FOV factor and view kind,
	// which a plain assignment of the index would leave at the values of the deeper view.
	if (m_lspVC.Len() && m_iCurrentVC != 0)
		Engine_SetCurrentVC(0);
	m_pSceneGraph = nullptr;
	// By now VC() is the main view, so it is that view's clip interface that is reset. The length
	// test keeps VC() from raising a range error on an empty list.
	if (m_lspVC.Len())
		if (CXR_ViewClipInterface* pViewClip = VC()->m_pViewClip)
			pViewClip->View_SetCurrent(0, nullptr);
}

void CXR_EngineImpl::Engine_SetCurrentVC(int _iVC)
{
	m_iCurrentVC = _iVC;
	CXR_ViewContextImpl* pVC = m_lspVC[_iVC];
	// These two are copies that GetVar and GetVCKind answer from. Changing the fields in the view
	// context afterwards has no effect on them until this method is called again, so the index
	// must not be assigned without them.
	m_CurrentFOVFactor = pVC->m_FOVFactor;
	m_CurrentVCKind = pVC->m_ViewKind;
}

void CXR_EngineImpl::Engine_ResetViewContexts()
{
	// The views themselves stay in the list; only their contents are reset, so the recursion depth
	// chosen in Create is kept.
	for (int i = 0; i < m_lspVC.Len(); i++)
		m_lspVC[i]->Reset();
}
