// The effect test bench: one frame of the renderer around a procedural effect model,
// over the tree's stand-ins, so a test, the effect fuzz target and fxdump create a
// model by class name from its creation text, render it at chosen times and read
// back what it queued.
//
// What the frame holds while it lives (what was registered before under these names
// is put aside and comes back afterwards):
// - "SYSTEM.CONSOLE" (every line kept in m_lConsole), "SYSTEM.TEXTURECONTEXT",
//   "SYSTEM.VBCONTEXT" and "SYSTEM.SURFACECONTEXT" with a placeholder surface (one
//   layer) for every surface name the effect models ask for and a texture ID for
//   every texture name, and more on request (AddSurface, AddTexture);
// - a capture render context, begun on a 640 x 480 viewport, and a vertex-buffer
//   manager;
// - an engine (CTestEngine) whose LOD offset and LOD scale a test sets, and a view
//   clip that sees everything and keeps the box it was last asked about;
// - an owner (a CWObject_CoreData) whose first client-data slot is the model-instance
//   holder; Tick() moves it by its velocity and refreshes the instance in the holder
//   at 20 ticks per second, as a world object's refresh does;
// - on request, a wire container registered as "GAMECONTEXT.CLIENT.WIRECONTAINER".
//
// No GoogleTest here: the fuzz programs use the bench as well. Main thread only.
#ifndef FXFRAME_H
#define FXFRAME_H

#include "MRTC_Str.h"
#include "LogCapture.h"
#include "TestEngine.h"
#include "TestViewClip.h"

#include "Misc/MConsole.h"
#include "MRTC_ObjectManager.h"
#include "Raster/MRC_Capture.h"
#include "Raster/MTextureContext.h"
#include "Raster/MWireContainer.h"
#include "Raster/MXR_VBContext.h"
#include "Raster/MXR_VBManager.h"
#include "WObjCore.h"
#include "XRAnimState.h"
#include "XRCustomModel.h"
#include "XRModel.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace NFxFrame
{
// The surface and texture names the effect models ask for by name.
inline const char* const g_lFxSurfaceNames[] = {"DotParticle", "BoltTrail04", "DebrisSparks01", "FireBall01",
	"FireSwordTrail", "Glimmer2", "WATERTILE3", "afire01", "dp1", nullptr};
inline const char* const g_lFxTextureNames[] = {"BLIZZARD", "B_TRAIL01", "FLAME1", "FLASH1", "INFERNO0", "P_SOFT1",
	nullptr};

// The engine with a level-of-detail scale.
class CFxEngine : public NTestSupport::CTestEngine
{
public:
	fp32 m_LODScale = 1.0f;
	fp32 GetLODScale() override { return m_LODScale; }
	void SetLODOffset(fp32 _Offset) { SetFrameVar(XR_ENGINE_LODOFFSET, _Offset); }
};

// Sees every sphere and box (the tests' view clip sees only what reaches past x = 0);
// keeps the last box and writes m_Info into the caller's render info.
class CFxViewClip : public NTestSupport::CTestViewClip
{
public:
	bool View_GetClip_Sphere(const CVec3Dfp32&, fp32, int, int, CRC_ClipVolume*, CXR_RenderInfo* _pInfo) override
	{
		if (_pInfo)
			*_pInfo = m_Info;
		return true;
	}
	bool View_GetClip_Box(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int, int, CRC_ClipVolume*,
		CXR_RenderInfo* _pInfo) override
	{
		m_BoxMin = _Min;
		m_BoxMax = _Max;
		m_nBoxQueries++;
		if (_pInfo)
			*_pInfo = m_Info;
		return true;
	}
};

// One buffer the model queued, as read back from the manager.
class CFxQueued
{
public:
	const CXR_VertexBuffer* m_pVB = nullptr;
	int m_nVertices = 0;
	int m_nTriangles = 0;     // indexed triangles (0 for other primitive kinds)
	int m_SurfaceID = -1;     // the placeholder surface it was drawn with; -1 none found
	std::string m_Surface;    // its name ("" when none)
	fp32 m_Priority = 0.0f;
	CVec3Dfp32 m_BoxMin = CVec3Dfp32(0, 0, 0), m_BoxMax = CVec3Dfp32(0, 0, 0); // of the vertices as stored
};

// The render state of one object's frame; AnimState() turns it into the record.
class CFxAnimState
{
public:
	fp32 m_Time = 0.0f;      // m_AnimTime0: the effect's age
	fp32 m_EndTime = 0.0f;   // m_AnimTime1: 0 = none
	int16 m_Seed = 0;        // m_Anim0
	int16 m_Anim1 = 0;
	int32 m_FlagWord = 0;    // m_Data[3]
	bool m_bHolder = true;   // m_pspClientData = the owner's slot
	const CXR_Skeleton* m_pSkeleton = nullptr;       // not owned
	CXR_SkeletonInstance* m_pSkeletonInst = nullptr; // the pose; not owned
};

class CFxFrame
{
	NTestSupport::CPutAside m_AsideCon{"SYSTEM.CONSOLE"}, m_AsideTC{"SYSTEM.TEXTURECONTEXT"},
		m_AsideVBC{"SYSTEM.VBCONTEXT"}, m_AsideSC{"SYSTEM.SURFACECONTEXT"},
		m_AsideWC{"GAMECONTEXT.CLIENT.WIRECONTAINER"};
	std::deque<std::string> m_lTextureNames; // the texture context keeps the pointers
	std::map<int, std::string> m_lTextureByID;

	static void CaptureLine(const CStr& _Line, void* _pContext)
	{
		static_cast<std::vector<std::string>*>(_pContext)->push_back(_Line.Str());
	}

public:
	TPtr<CConsole> m_spCon;
	std::vector<std::string> m_lConsole;
	TPtr<CTextureContext> m_spTC;
	TPtr<CXR_VBContext> m_spVBC;
	TPtr<CXR_SurfaceContext> m_spSC;
	TPtr<CRenderContextCapture> m_spRC;
	CRC_Viewport m_VP;
	TPtr<CXR_VBManager> m_spVBM;
	TPtr<CWireContainer> m_spWire;
	CFxEngine m_Engine;
	CFxViewClip m_ViewClip;
	TPtr<CWObject_CoreData> m_spOwner;
	CVec3Dfp32 m_OwnerVelocity = CVec3Dfp32(0, 0, 0); // units per tick
	int32 m_OwnerUserValue = 0;                        // what a refresh passes with the sample
	int m_Tick = 0;
	CMat4Dfp32 m_Camera; // the camera's placement in the world; the view matrix is its inverse
	bool m_bUseViewClip = true;

	// _HeapBytes: the vertex-buffer manager's heap.
	explicit CFxFrame(int _HeapBytes = 8 << 20)
	{
		MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
		m_spCon = new CConsole;
		m_spCon->Create(64, CStr("SYSTEM.CONSOLE"));
		pObjMgr->RegisterObject(TPtr<CReferenceCount>(m_spCon.Get()), "SYSTEM.CONSOLE");
		m_spCon->AddWriteCallback(CaptureLine, &m_lConsole);
		m_spTC = new CTextureContext;
		m_spTC->Create(4096, 0);
		pObjMgr->RegisterObject(TPtr<CReferenceCount>(m_spTC.Get()), "SYSTEM.TEXTURECONTEXT");
		m_spVBC = new CXR_VBContext;
		m_spVBC->Create(256);
		pObjMgr->RegisterObject(TPtr<CReferenceCount>(m_spVBC.Get()), "SYSTEM.VBCONTEXT");
		m_spSC = new CXR_SurfaceContext;
		pObjMgr->RegisterObject(TPtr<CReferenceCount>(m_spSC.Get()), "SYSTEM.SURFACECONTEXT");
		for (int i = 0; g_lFxTextureNames[i]; i++)
			AddTexture(g_lFxTextureNames[i]);
		AddTexture("SPECIAL_DEFAULTSURF"); // the default surface's, surface ID 0
		for (int i = 0; g_lFxSurfaceNames[i]; i++)
			AddSurface(g_lFxSurfaceNames[i]);

		TPtr<CReferenceCount> spRC = pObjMgr->CreateObject("CRenderContextCapture");
		m_spRC = dynamic_cast<CRenderContextCapture*>(spRC.Get());
		if (m_spRC)
		{
			m_spRC->Create(nullptr, nullptr);
			m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
			m_spRC->BeginScene(&m_VP);
		}
		TPtr<CReferenceCount> spVBM = pObjMgr->CreateObject("CXR_VBManager");
		m_spVBM = dynamic_cast<CXR_VBManager*>(spVBM.Get());
		if (m_spVBM)
		{
			m_spVBM->Create(_HeapBytes, 256);
			m_spVBM->Begin(m_spRC.Get());
		}
		m_Engine.m_pVBM = m_spVBM.Get();
		m_Engine.m_pTC = m_spTC.Get();
		m_Engine.m_pSC = m_spSC.Get();
		m_Engine.m_pRC = m_spRC.Get();
		m_Engine.m_pViewClip = &m_ViewClip;
		m_ViewClip.m_Info.m_BasePriority_Transparent = 3.0f;
		m_spOwner = new CWObject_CoreData;
		m_Camera.Unit();
	}
	~CFxFrame() { m_spCon->RemoveWriteCallback(CaptureLine, &m_lConsole); }
	CFxFrame(const CFxFrame&) = delete;
	CFxFrame& operator=(const CFxFrame&) = delete;

	bool IsReady() const { return m_spRC && m_spVBM; }

	// A texture ID for the name (kept for the frame's life).
	int AddTexture(const char* _pName)
	{
		m_lTextureNames.push_back(_pName);
		const int ID = m_spTC->AllocID(0, int(m_lTextureNames.size()), m_lTextureNames.back().c_str());
		m_lTextureByID[ID] = _pName;
		return ID;
	}
	// A placeholder surface of the name: one lit layer (it takes the buffer's vertex
	// colours) whose texture has the surface's name, so a queued buffer names its
	// surface.
	int AddSurface(const char* _pName)
	{
		AddTexture(_pName);
		spCXW_Surface spSurf = new CXW_Surface;
		spSurf->m_Name = _pName;
		spSurf->SetNumSequences(1);
		spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
		CXW_SurfaceLayer Layer;
		Layer.SetTextureName(_pName);
		Layer.m_Flags |= XW_LAYERFLAGS_LIGHTING;
		spSurf->GetBaseFrame()->m_lTextures.Add(Layer);
		TList_Vector<spCXW_Surface> lspSurfaces;
		lspSurfaces.Add(spSurf);
		m_spSC->AddSurfaceList(lspSurfaces);
		return m_spSC->GetSurfaceID(_pName);
	}
	CWireContainer* RegisterWireContainer()
	{
		if (!m_spWire)
		{
			m_spWire = new CWireContainer;
			m_spWire->Create(1024);
			MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_spWire.Get()),
				"GAMECONTEXT.CLIENT.WIRECONTAINER");
		}
		return m_spWire.Get();
	}

	// A model by class name, created from the creation text as the resource manager
	// creates it; null when no class of the name is a CXR_Model.
	static TPtr<CXR_Model> CreateModel(const char* _pClass, const char* _pKeys)
	{
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(_pClass);
		TPtr<CXR_Model> spModel(dynamic_cast<CXR_Model*>(spObj.Get()));
		if (spModel)
			spModel->Create(_pKeys);
		return spModel;
	}

	// The owner's model-instance holder.
	TPtr<CReferenceCount>& Holder() { return m_spOwner->m_lspClientObj[0]; }

	CXR_AnimStateRec AnimState(const CFxAnimState& _S)
	{
		CXR_AnimStateRec A(_S.m_Time, _S.m_Seed, _S.m_Anim1, _S.m_bHolder ? &Holder() : nullptr);
		A.m_AnimTime1 = _S.m_EndTime;
		A.m_Data[3] = _S.m_FlagWord;
		A.m_pSkeleton = _S.m_pSkeleton;
		A.m_pSkeletonInst = _S.m_pSkeletonInst;
		return A;
	}

	// Where the owner is (its world matrix).
	void SetOwnerPos(const CMat4Dfp32& _Mat)
	{
		m_spOwner->m_Pos = _Mat;
		m_spOwner->m_LinkedPos = _Mat;
	}
	const CMat4Dfp32& OwnerPos() const { return m_spOwner->m_LinkedPos; }

	// One world tick: the owner moves by its velocity, then the instance in its holder
	// is refreshed with the tick count, as a world object's client refresh does.
	void Tick()
	{
		m_Tick++;
		m_spOwner->m_LastPos = m_spOwner->m_LinkedPos;
		CMat4Dfp32 M = m_spOwner->m_LinkedPos;
		M.SetRow(3, M.GetRow(3) + m_OwnerVelocity);
		SetOwnerPos(M);
		CXR_ModelInstance* pInst = dynamic_cast<CXR_ModelInstance*>(Holder().Get());
		if (pInst)
			pInst->OnRefresh(static_cast<CReferenceCount*>(m_spOwner.Get()), nullptr, m_Tick, &m_spOwner->m_LinkedPos, 1,
				m_OwnerUserValue);
	}
	// Ticks until the tick time (tick x 0.05 s) reaches _Time.
	void TickTo(fp32 _Time)
	{
		while (fp32(m_Tick) * 0.05f < _Time)
			Tick();
	}

	CMat4Dfp32 ViewMatrix() const
	{
		CMat4Dfp32 V;
		m_Camera.InverseOrthogonal(V);
		return V;
	}

	// Renders the model at the owner's placement into a fresh frame of the manager;
	// nothing is read back (so nothing outside the manager's heap is allocated).
	void RenderOnly(CXR_Model* _pModel, CXR_AnimStateRec& _State)
	{
		m_spVBM->Begin(m_spRC.Get());
		_pModel->OnRender(&m_Engine, m_spRC.Get(), m_spVBM.Get(), m_bUseViewClip ? &m_ViewClip : nullptr,
			TPtr<CXR_WorldLightState>(), &_State, OwnerPos(), ViewMatrix(), 0);
	}
	std::vector<CFxQueued> Render(CXR_Model* _pModel, const CFxAnimState& _S)
	{
		CXR_AnimStateRec State = AnimState(_S);
		RenderOnly(_pModel, State);
		return Queued();
	}

	// What the manager holds, in queue order.
	std::vector<CFxQueued> Queued()
	{
		std::vector<CFxQueued> l;
		for (int i = 0; i < m_spVBM->GetVBCount(); i++)
		{
			const CXR_VertexBuffer* pVB = m_spVBM->GetVB(i);
			CFxQueued Q;
			Q.m_pVB = pVB;
			Q.m_nVertices = pVB->m_nV;
			Q.m_nTriangles = (pVB->m_PrimType == CRC_PRIMTYPE_TRIANGLELIST) ? pVB->m_nPrim : 0;
			Q.m_Priority = pVB->m_Priority;
			const int TextureID = pVB->m_pAttrib ? pVB->m_pAttrib->m_TextureID[0] : 0;
			auto It = m_lTextureByID.find(TextureID);
			if (It != m_lTextureByID.end())
			{
				Q.m_SurfaceID = m_spSC->GetSurfaceID(It->second.c_str());
				Q.m_Surface = (Q.m_SurfaceID == 0) ? "$$$DEFAULT$$$" : It->second;
			}
			for (int v = 0; pVB->m_pV && v < pVB->m_nV; v++)
				for (int k = 0; k < 3; k++)
				{
					const fp32 x = pVB->m_pV[v].k[k];
					if (v == 0 || x < Q.m_BoxMin.k[k])
						Q.m_BoxMin.k[k] = x;
					if (v == 0 || x > Q.m_BoxMax.k[k])
						Q.m_BoxMax.k[k] = x;
				}
			l.push_back(Q);
		}
		return l;
	}
};
} // namespace NFxFrame

#endif
