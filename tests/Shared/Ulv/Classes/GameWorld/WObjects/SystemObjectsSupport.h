// What the tests of the engine's system objects share: model resources of every kind
// the objects meet (boxes with collision, plain models, triangle meshes, skeletal
// models, scene-graph world models that take wall marks), a world server with them, a
// world client that shares its mapping, copies of server objects made from their
// client update records, and a recording engine to render the copies into.
#ifndef SYSTEMOBJECTSSUPPORT_H
#define SYSTEMOBJECTSSUPPORT_H

#include "../Server/ServerTestSupport.h"

#include "Client/WClientClass.h"
#include "LogCapture.h"
#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBContext.h"
#include "TestEngine.h"
#include "WObjects/WObj_System.h"
#include "XREngine_RenderTargets.h"
#include "MFile.h"
#include "WrittenBytes.h"
#include "XRLight.h"
#include "XRMediumDesc.h"
#include "XRSceneGraph.h"
#include "XRSkeleton.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace NSysTest
{
// A test box of half-size 8 whose bounds are those of the box.
class CBoxModel : public NWorldTest::CTestPhysModel
{
public:
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* = nullptr) override
	{
		_Box = CBox3Dfp32(CVec3Dfp32(-8.0f, -8.0f, -8.0f), CVec3Dfp32(8.0f, 8.0f, 8.0f));
	}
};

// A world model: a test box with a scene graph and wall marks (recorded).
class CWorldModel : public CBoxModel, public CXR_SceneGraphInterface, public CXR_WallmarkInterface
{
public:
	class CMark
	{
	public:
		CXR_WallmarkDesc m_Desc;
		CMat4Dfp32 m_Placement;
		fp32 m_Size = 0.0f;
		int m_Flags = 0;
	};
	std::vector<CMark> m_lMarks;

	CXR_SceneGraphInterface* SceneGraph_GetInterface() override { return this; }
	CXR_WallmarkInterface* Wallmark_GetInterface() override { return this; }
	void SceneGraph_PVSInitCache(int) override {}
	int SceneGraph_PVSGetLen() override { return 0; }
	bool SceneGraph_PVSGet(int, const CVec3Dfp32&, uint8*) override { return false; }
	const uint8* SceneGraph_PVSLock(int, const CVec3Dfp32&) override { return nullptr; }
	void SceneGraph_PVSRelease(const uint8*) override {}
	int SceneGraph_Reserved(int) override { return 0; }
	TPtr<CXR_SceneGraphInstance> SceneGraph_CreateInstance() override;
	int Wallmark_CreateContext(int) override { return 0; }
	void Wallmark_DestroyContext(int) override {}
	void Wallmark_CreateTemp(const CXR_WallmarkDesc& _Desc, const CMat4Dfp32& _Placement, fp32 _Size, int _Flags) override
	{
		m_lMarks.push_back(CMark{_Desc, _Placement, _Size, _Flags});
	}
	// Lasting marks, recorded apart from the temporary ones.
	std::vector<CMark> m_lLastingMarks;
	void Wallmark_Create_3(const CXR_WallmarkDesc& _Desc, const CMat4Dfp32& _Placement, fp32 _Size, int _Flags) override
	{
		m_lLastingMarks.push_back(CMark{_Desc, _Placement, _Size, _Flags});
	}
};

// A box with a skeleton of three nodes.
class CSkeletalModel : public CBoxModel
{
public:
	TPtr<CXR_Skeleton> m_spSkeleton;
	CSkeletalModel();
	CXR_Skeleton* GetSkeleton() override { return m_spSkeleton; }
};

// The model resources of these tests, by name: "Missing" none, "Mesh" a triangle mesh
// of bounds (-40, -40, 0)-(40, 40, 64), "Plain" a model without collision, "Skel" a
// skeletal box; world models ("XW" and "XW2" classes) are scene-graph world models;
// anything else a test box of half-size 8. World models holding "Plain" have no
// collision, and those holding "NoModel" hold no model.
class CSysRc_Model : public CWRes_Model
{
	MRTC_DECLARE;

public:
	TPtr<CXR_Model> m_spModel;
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
	CXR_Model* GetModel() override { return m_spModel; }
};

class CSysRc_WorldModel : public CSysRc_Model
{
	MRTC_DECLARE;

public:
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
};

// Enters the resource classes above for a scope (ahead of the world tests' own).
class CSysResourcesScope
{
	MRTC_ClassContainer m_Container;

public:
	CSysResourcesScope();
	~CSysResourcesScope();
	CSysResourcesScope(const CSysResourcesScope&) = delete;
	CSysResourcesScope& operator=(const CSysResourcesScope&) = delete;
};

// A shadow-decal container that records the decals asked for; every decal opens as
// handle 1 with texture 77.
class CTestShadowDecals : public CTextureContainer_ShadowDecals
{
public:
	class CDecal
	{
	public:
		CMat4Dfp32 m_Camera;
		fp32 m_Size = 0.0f;
		int m_Key = 0;
		int m_MaxAge = 0;
		int m_nModels = 0;
		bool m_bEnded = false;
	};
	std::vector<CDecal> m_lDecals;
	int Shadow_Begin(const CMat4Dfp32& _Camera, fp32 _Size, int _Key, int _MaxAge) override
	{
		m_lDecals.push_back(CDecal{_Camera, _Size, _Key, _MaxAge, 0, false});
		return 1;
	}
	void Shadow_AddModel(CXR_Model*, const CMat4Dfp32&, const CXR_AnimStateRec*) override { m_lDecals.back().m_nModels++; }
	void Shadow_End(int) override { m_lDecals.back().m_bEnded = true; }
	int Shadow_GetTextureID(int) override { return 77; }
};

// A texture context registered as "SYSTEM.TEXTURECONTEXT" for a scope (texture
// containers join it when they are made); what was registered comes back after.
class CTextureContextScope
{
	NTestSupport::CPutAside m_Aside{"SYSTEM.TEXTURECONTEXT"};

public:
	TPtr<CTextureContext> m_spTC;
	CTextureContextScope();
};

// A vertex-buffer context registered as "SYSTEM.VBCONTEXT" for a scope (triangle
// meshes join it when they are made).
class CVBContextScope
{
	NTestSupport::CPutAside m_Aside{"SYSTEM.VBCONTEXT"};

public:
	TPtr<CXR_VBContext> m_spVBC;
	CVBContextScope();
};

// The recording engine with a view context and, when a test sets them, the shadow
// decals as interface 23.
class CSysEngine : public NTestSupport::CTestEngine
{
public:
	NTestSupport::CTestViewContext m_VC;
	TPtr<CTestShadowDecals> m_spDecals;
	std::vector<CXR_Light> m_lLights; // every light added, in either form
	CSysEngine() { m_pVC = &m_VC; }
	void Render_AddLight(const CVec3Dfp32& _Pos, const CVec3Dfp32& _Color, fp32 _Range, int _Flags, int _Type,
		int _bForce) override
	{
		m_lLights.emplace_back(_Pos, _Color, _Range, _Flags, _Type);
		NTestSupport::CTestEngine::Render_AddLight(_Pos, _Color, _Range, _Flags, _Type, _bForce);
	}
	void Render_AddVisibleLight(const CXR_Light* _pLight) override { m_lLights.push_back(*_pLight); }
	void* GetInterface(int _Kind) override
	{
		return (_Kind == XR_ENGINE_INTERFACE_SHADOWDECALS) ? m_spDecals.Get() : nullptr;
	}
};

// The client of these tests: a clock that stands, a render camera and time the test
// sets.
class CSysClient : public CWorld_ClientCore
{
public:
	// When m_bMedium is set, every point is in m_Medium.
	bool m_bMedium = false;
	CXR_MediumDesc m_Medium;
	fp64 GetTime() override { return 100.0; }
	int Phys_GetMedium(const CVec3Dfp32& _Pos, CXR_MediumDesc* _pMedium) override
	{
		if (!m_bMedium)
			return CWorld_ClientCore::Phys_GetMedium(_Pos, _pMedium);
		*_pMedium = m_Medium;
		return m_Medium.m_MediumFlags;
	}
};

// A world server that can be told to refuse every physics state, and that records
// the positional sounds it plays, the transit zones it is asked to bring in and the
// debug matrices it is asked to draw.
class CSysServer : public NServerTest::CTestServer
{
public:
	class CSound
	{
	public:
		CVec3Dfp32 m_Pos;
		int m_iSound = 0;
		int m_Tick = 0;
	};
	class CDebugMatrix
	{
	public:
		CMat4Dfp32 m_Mat;
		fp32 m_Duration = 0.0f;
		bool m_bFlag = false;
		uint32 m_lColors[3] = {0, 0, 0};
	};
	bool m_bRefusePhysics = false;
	std::vector<CSound> m_lSounds;
	std::vector<CDebugMatrix> m_lDebugMatrices;
	void Debug_RenderMatrix(const CMat4Dfp32& _Mat, fp32 _Duration, bool _bFlag, CPixel32 _ColorX, CPixel32 _ColorY,
		CPixel32 _ColorZ) override
	{
		m_lDebugMatrices.push_back(CDebugMatrix{_Mat, _Duration, _bFlag, {_ColorX.m_Pixel, _ColorY.m_Pixel, _ColorZ.m_Pixel}});
	}
	std::vector<std::pair<std::string, CMat4Dfp32>> m_lTransitZones;
	bool Object_SetPhysics_3(int _iObj, const CWO_PhysicsState& _State) override
	{
		return !m_bRefusePhysics && NServerTest::CTestServer::Object_SetPhysics_3(_iObj, _State);
	}
	void Sound_At(const CVec3Dfp32& _Pos, int _iSound, int _PlayType, int _Variant, fp32 _Volume, int _iClient,
		const CVec3Dfp32& _Vector) override
	{
		m_lSounds.push_back(CSound{_Pos, _iSound, GetGameTick()});
		NServerTest::CTestServer::Sound_At(_Pos, _iSound, _PlayType, _Variant, _Volume, _iClient, _Vector);
	}
	void World_SpawnTransitZone(CStr _ZoneName, const CMat4Dfp32* _pTransform) override
	{
		m_lTransitZones.emplace_back(_ZoneName.Str() ? _ZoneName.Str() : "", _pTransform ? *_pTransform : CMat4Dfp32());
		NServerTest::CTestServer::World_SpawnTransitZone(_ZoneName, _pTransform);
	}
};

typedef std::vector<std::pair<std::string, std::string>> CKeyList;

// Reads _lBytes through a memory file with _Read(CCFile*).
template <class F>
void ReadBytes(const std::vector<uint8>& _lBytes, F _Read)
{
	TList_Vector<uint8> l;
	l.SetLen(int(_lBytes.size()));
	if (!_lBytes.empty())
		memcpy(l.GetBasePtr(), _lBytes.data(), _lBytes.size());
	CCFile File;
	File.Open(l, FILEMODE_READ | FILEMODE_BINARY);
	_Read(&File);
}

class CSystemWorld : public NServerTest::ServerWorld
{
public:
	CVBContextScope m_VBC;
	CSysResourcesScope m_SysClasses;
	TPtr<CSysClient> m_spClient;
	CSysEngine m_Engine;
	TPtr<CSysServer> m_spSys;

	void SetUp() override;
	void TearDown() override;

	// An object of the class from entity keys (CLASSNAME first); its index or -1.
	int Spawn(const char* _pClass, const CKeyList& _lKeys = {});
	CWObject* Obj(int _iObj) { return S()->Object_Get(_iObj); }
	template <class T>
	T* As(int _iObj)
	{
		return dynamic_cast<T*>(S()->Object_Get(_iObj));
	}
	// The client (made on first use, sharing the server's mapping, which it closes to
	// new names).
	CSysClient* C();
	// The client copy of server object _iObj, brought up to date through the object's
	// client update record and the class record's update handler. The copy is made
	// when it does not exist; an object the server would not send (NOUPDATE) gives
	// null.
	CWObject_Client* Copy(int _iObj);
	// Renders the copy through its class record into the engine (submissions cleared
	// first); the models submitted.
	std::vector<NTestSupport::CTestEngine::CModelCall>& Render(CWObject_Client* _pCopy);
	// The map model of that name (0 when none).
	int ModelIndex(const char* _pName) { return S()->GetMapData()->GetResourceIndex_Model(_pName); }
	CXR_Model* ModelOf(int _iModel) { return S()->GetMapData()->GetResource_Model(_iModel); }
	std::string ResourceName(int _iRc) { return S()->GetMapData()->GetResourceName(_iRc).Str(); }
	// Sets the server's and the client's game tick.
	void SetTick(int _Tick);

private:
	std::map<int, TPtr<CWObject_CoreData>> m_lspSent; // the last state sent, per object
};
} // namespace NSysTest

#endif
