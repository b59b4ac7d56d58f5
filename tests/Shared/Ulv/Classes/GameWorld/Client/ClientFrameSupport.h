// What the tests of the world client's frame, precache and sound share: a world-object
// class that notes its renders and answers the reverb query, a sound context that
// records every call, scene-graph doubles whose PVS holds a list the test sets, and a
// fixture with a client on a clock the test moves, the named contexts and a recording
// render context.
#ifndef CLIENTFRAMESUPPORT_H
#define CLIENTFRAMESUPPORT_H

#include "../WObjTestSupport.h"
#include "../../../MSystem/Sound/WaveSupport.h"

#include "Client/WClientClass.h"
#include "WClass.h"
#include "WObjCore.h"

#include "SurfaceContextScope.h"
#include "TestFont.h"
#include "TestRenderContext.h"

#include "Sound/MSFXDesc.h"
#include "Sound/MSoundContext.h"
#include "Sound/MWaveContainer.h"
#include "XRSceneGraph.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Renders are noted by object index; the object of ms_iThrowOn throws from its render
// handler; with ms_bAnswerReverb set, the reverb query is answered.
class CWObject_TestFrameObj : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	static std::vector<int> ms_lRendered;
	static int ms_iThrowOn;
	static bool ms_bAnswerReverb;
	static int ms_nReverbAsked;
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client*, CXR_Engine*);
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client*, const CWObject_Message& _Msg);
	static void Reset()
	{
		ms_lRendered.clear();
		ms_iThrowOn = -1;
		ms_bAnswerReverb = false;
		ms_nReverbAsked = 0;
	}
};

namespace NClientTest
{
using namespace NWorldTest;
using namespace NTestSupport;

// A sound context that notes every call as text ("Chn_Alloc 14", "Chn_SetVolume 1
// 0.50", "Voice_Create3D 2 wave 7 at 1 2 3", ...); handles count up from 1.
class CRecordingSC : public CSoundContext
{
public:
	std::vector<std::string> m_lCalls;
	int m_NextHandle = 1;

	static std::string F(fp32 _v)
	{
		char Buf[32];
		snprintf(Buf, sizeof(Buf), "%.2f", fp64(_v));
		return Buf;
	}
	static std::string V(const CVec3Dfp32& _v) { return F(_v.k[0]) + " " + F(_v.k[1]) + " " + F(_v.k[2]); }
	void Note(const std::string& _s) { m_lCalls.push_back(_s); }
	int Count(const std::string& _Prefix) const
	{
		int n = 0;
		for (const std::string& s : m_lCalls)
			n += s.compare(0, _Prefix.size(), _Prefix) == 0 ? 1 : 0;
		return n;
	}
	std::vector<std::string> With(const std::string& _Prefix) const
	{
		std::vector<std::string> l;
		for (const std::string& s : m_lCalls)
			if (s.compare(0, _Prefix.size(), _Prefix) == 0)
				l.push_back(s);
		return l;
	}

	void Init(int) override {}
	void KillThreads() override {}
	CSC_WCIDInfo* GetWCIDInfo() override { return nullptr; }
	int Chn_Alloc(int _nVoices) override
	{
		Note("Chn_Alloc " + std::to_string(_nVoices));
		return 100 + int(Count("Chn_Alloc")) - 1;
	}
	void Chn_Free(int _h) override { Note("Chn_Free " + std::to_string(_h)); }
	void Chn_Reserved(int, int) override {}
	void Chn_SetVolume(int _h, fp32 _v) override { Note("Chn_SetVolume " + std::to_string(_h) + " " + F(_v)); }
	void Chn_Play(int _h) override { Note("Chn_Play " + std::to_string(_h)); }
	void Chn_Pause(int _h) override { Note("Chn_Pause " + std::to_string(_h)); }
	void Chn_DestroyVoices(int) override {}
	int Voice_Create(int _hChn, int _WaveID, int _Prio, fp32 _Pitch, fp32 _Volume, fp32 _Pan, bool _bLoop, bool _bPrefill,
		bool _bPaused) override
	{
		Note("Voice_Create " + std::to_string(_hChn) + " wave " + std::to_string(_WaveID) + " prio " + std::to_string(_Prio) +
			 " pitch " + F(_Pitch) + " vol " + F(_Volume) + " pan " + F(_Pan) + " " + std::to_string(_bLoop) +
			 std::to_string(_bPrefill) + std::to_string(_bPaused));
		return m_NextHandle++;
	}
	int Voice_Create3D(int _hChn, int _WaveID, int, fp32 _Pitch, fp32 _Volume, const CVec3Dfp32& _Origin,
		const CVec3Dfp32&, bool _bLoop, bool _bPrefill, bool _bPaused) override
	{
		Note("Voice_Create3D " + std::to_string(_hChn) + " wave " + std::to_string(_WaveID) + " pitch " + F(_Pitch) +
			 " vol " + F(_Volume) + " at " + V(_Origin) + " " + std::to_string(_bLoop) + std::to_string(_bPrefill) +
			 std::to_string(_bPaused));
		return m_NextHandle++;
	}
	void Voice_Destroy(int _h) override { Note("Voice_Destroy " + std::to_string(_h)); }
	bool Voice_IsPlaying(int) override { return true; }
	fp32 Voice_GetAmplitude(int) override { return 0.0f; }
	fp32 Voice_GetTimeLeft(int) override { return 0.0f; }
	fp32 Voice_GetLength(int) override { return 0.0f; }
	fp32 SFX_GetLength(CSC_SFXDesc*, int) override { return 0.0f; }
	void Voice_SetPitch(int, fp32) override {}
	void Voice_SetVolume(int, fp32) override {}
	void Voice_SetPan(int, fp32) override {}
	void Voice_Reserved(int, int) override {}
	void Voice_Play(int _h) override { Note("Voice_Play " + std::to_string(_h)); }
	void Voice_Pause(int) override {}
	void Voice_SetOrigin(int _h, const CVec3Dfp32& _v) override { Note("Voice_SetOrigin " + std::to_string(_h) + " " + V(_v)); }
	void Voice_SetVelocity(int _h, const CVec3Dfp32& _v) override
	{
		Note("Voice_SetVelocity " + std::to_string(_h) + " " + V(_v));
	}
	void Voice_SetAttenuation(int _h, fp32 _Min, fp32 _Max) override
	{
		Note("Voice_SetAttenuation " + std::to_string(_h) + " " + F(_Min) + " " + F(_Max));
	}
	void Voice_Set3DParams(int, const CVec3Dfp32&, const CVec3Dfp32&, fp32, fp32, fp32) override {}
	void Wave_PrecacheFlush() override { Note("Wave_PrecacheFlush"); }
	void Wave_PrecacheBegin(int _n) override { Note("Wave_PrecacheBegin " + std::to_string(_n)); }
	void Wave_Precache(int _ID) override { Note("Wave_Precache " + std::to_string(_ID)); }
	void Wave_PrecacheEnd() override { Note("Wave_PrecacheEnd"); }
	void Listen_SetDistanceFactor(fp32 _f) override
	{
		char Buf[32];
		snprintf(Buf, sizeof(Buf), "%.5f", fp64(_f));
		Note(std::string("Listen_SetDistanceFactor ") + Buf);
	}
	void Listen_SetMatrix(const CMat4Dfp32& _M) override { Note("Listen_SetMatrix " + V(_M.GetRow(3))); }
	void Listen_SetVelocity(const CVec3Dfp32&) override {}
	void SetGlobalPitch(fp32) override {}
	void SetReverbParams(CSC_ReverbParams* _pParams) override
	{
		Note("SetReverbParams " + std::to_string(_pParams ? _pParams->m_Room : -99999));
	}
	void DualStream_Play(const char*, const char*, bool) override {}
	void DualStream_Stop(bool) override {}
	void DualStream_Relation(fp32, bool) override {}
	void DualStream_Volume(fp32) override {}
	void Refresh() override {}
};

// Scene-graph doubles: every PVS holds the indices of m_lVisible.
class CTestSceneGraphInstance : public CXR_SceneGraphInstance
{
public:
	std::vector<uint16>* m_plVisible;
	explicit CTestSceneGraphInstance(std::vector<uint16>* _plVisible) : m_plVisible(_plVisible) {}
	void SceneGraph_Create(int) override {}
	void SceneGraph_LinkElement(uint16, const CBox3Dfp32&, int) override {}
	void SceneGraph_LinkInfiniteElement(uint16, int) override {}
	int SceneGraph_UnlinkElement(uint16) override { return 0; }
	int SceneGraph_EnumerateElementNodes(int, uint16*, int) override { return 0; }
	int SceneGraph_EnumerateNodes(const CBox3Dfp32&, uint16*, int) override { return 0; }
	int SceneGraph_EnumeratePVS(const uint8*, uint16* _piElements, int _Max, const uint16*, int) override
	{
		int n = 0;
		for (uint16 i : *m_plVisible)
			if (n < _Max)
				_piElements[n++] = i;
		return n;
	}
	int SceneGraph_EnumerateView(int, uint16* _piElements, int _Max, const uint16* _piExtra, int _nExtra) override
	{
		return SceneGraph_EnumeratePVS(nullptr, _piElements, _Max, _piExtra, _nExtra);
	}
};

class CTestSceneGraph : public CXR_SceneGraphInterface
{
public:
	std::vector<uint16> m_lVisible;
	uint8 m_PVS[4] = {0xFF, 0xFF, 0xFF, 0xFF};
	int m_nLocked = 0;
	void SceneGraph_PVSInitCache(int) override {}
	int SceneGraph_PVSGetLen() override { return 4; }
	bool SceneGraph_PVSGet(int, const CVec3Dfp32&, uint8*) override { return false; }
	const uint8* SceneGraph_PVSLock(int, const CVec3Dfp32&) override
	{
		m_nLocked++;
		return m_PVS;
	}
	void SceneGraph_PVSRelease(const uint8*) override { m_nLocked--; }
	int SceneGraph_Reserved(int) override { return 0; }
	TPtr<CXR_SceneGraphInstance> SceneGraph_CreateInstance() override { return new CTestSceneGraphInstance(&m_lVisible); }
};

// The recording render context that also notes the precache operations ("Flush",
// "Begin n", "Precache ID", "End") and answers a texture's memory as 1024 x its
// ID's bytes (unless m_lMem says otherwise) and a group's picmip as the group + 1.
class CPrecacheRC : public CRecordingRC
{
public:
	std::vector<std::string> m_lPrecache;
	void Texture_PrecacheFlush() override { m_lPrecache.push_back("Flush"); }
	void Texture_PrecacheBegin(int _n) override { m_lPrecache.push_back("Begin " + std::to_string(_n)); }
	void Texture_Precache(int _ID) override { m_lPrecache.push_back("Precache " + std::to_string(_ID)); }
	void Texture_PrecacheEnd() override { m_lPrecache.push_back("End"); }
	std::map<int, int> m_lMem; // bytes by texture ID; 1024 x the ID for others
	int Texture_GetMem(int _ID) override
	{
		auto It = m_lMem.find(_ID);
		return It == m_lMem.end() ? 1024 * _ID : It->second;
	}
	int Texture_GetPicmipFromGroup(int _iGroup) override { return _iGroup + 1; }
};

// The client on a clock that moves m_Step seconds at every reading, with the test
// font, hooks that note their calls and a send that can be refused.
class CFrameClient : public CWorld_ClientCore
{
public:
	fp64 m_Now = 100.0;
	fp64 m_Step = 0.0;
	spCRC_Font m_spFont = MakeTestFont(8);
	std::vector<std::string> m_lHooks;
	std::vector<int> m_lSent;
	bool m_bRefuseSend = false;
	bool m_bHidden = false;
	std::vector<std::string> m_lTexts;        // loading-screen lines
	std::map<int, CSC_SFXDesc*> m_lpDescs;     // sound descriptions by resource index

	void Render_LoadingText(int _x, int _y, const CStr& _Text) override
	{
		m_lTexts.push_back(std::to_string(_x) + "," + std::to_string(_y) + " " + _Text.Str());
		CWorld_ClientCore::Render_LoadingText(_x, _y, _Text);
	}
	CSC_SFXDesc* Sound_GetDesc(int _iSound) override
	{
		auto It = m_lpDescs.find(_iSound);
		return It == m_lpDescs.end() ? nullptr : It->second;
	}

	fp64 GetTime() override
	{
		const fp64 t = m_Now;
		m_Now += m_Step;
		return t;
	}
	CRC_Font* Render_GetMiniFont() override { return m_spFont; }
	void Render_PreWorld(const CRC_Viewport&) override { m_lHooks.push_back("PreWorld"); }
	void Render_PostWorld(const CRC_Viewport&) override { m_lHooks.push_back("PostWorld"); }
	void Render_Overlay(const CRC_Viewport&) override { m_lHooks.push_back("Overlay"); }
	bool Render_IsWorldHidden() override { return m_bHidden; }
	bool Net_PutMsg(const CNetMsg& _Msg) override
	{
		if (m_bRefuseSend)
			return false;
		m_lSent.push_back(_Msg.m_MsgType);
		return true;
	}
};

// A system, console, log, mapping and the named contexts (textures, vertex buffers,
// surfaces, waves), a recording render context, and a primary client in game with a
// player object (1) and a game object (2) of the test class among 16 copies.
class ClientFrameFixture : public WObjWorld
{
public:
	CRenderEnv m_Env {256, 64};
	CSurfaceContextScope m_SC;
	NWaveTest::CWaveContextScope m_WC {64};
	TPtr<CPrecacheRC> m_spRC;
	TPtr<CFrameClient> m_spClient;
	CRC_Viewport m_VP;
	int m_iClass = 0;
	int m_iBox = 0; // a model with collision, resolved before the client closes the mapping

	void SetUp() override
	{
		WObjWorld::SetUp();
		CWObject_TestFrameObj::Reset();
		m_iClass = m_spMapData->GetResourceIndex_Class("TestFrameObj");
		ASSERT_GT(m_iClass, 0);
		m_iBox = m_spMapData->GetResourceIndex_Model("Box");
		ASSERT_GT(m_iBox, 0);
		m_spRC = new CPrecacheRC;
		m_spRC->Create(nullptr, nullptr);
		m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		m_spClient = new CFrameClient;
		m_spClient->Create(CWorld_Client::MODE_PRIMARY, m_spReg, nullptr, m_spMapData, nullptr, 0);
		m_spClient->World_InitClientExecuteObjects();
		m_spClient->World_Init(16, 0, CStr());
		AddCopy(1);
		AddCopy(2);
		m_spClient->m_iPlayerObj = 1;
		m_spClient->m_iGameObj = 2;
		m_spClient->m_State = CWorld_Client::STATE_INGAME;
		m_spClient->m_FrameClock = m_spClient->m_Now;
	}
	void TearDown() override
	{
		m_spClient = nullptr;
		m_spRC = nullptr;
		WObjWorld::TearDown();
	}

	CWObject_Client* AddCopy(int _iObj, const CVec3Dfp32& _Pos = CVec3Dfp32(0, 0, 0), uint32 _ClientFlags = 0)
	{
		spCWObject_Client spObj = new CWObject_Client;
		spObj->m_iObject = _iObj;
		spObj->m_iClass = int16(m_iClass);
		spObj->m_pRTC = m_spMapData->GetResource_Class(m_iClass);
		spObj->m_LinkedPos.SetRow(3, _Pos);
		spObj->m_LastPos = spObj->m_LinkedPos;
		spObj->m_Pos = spObj->m_LinkedPos;
		spObj->m_ClientFlags = _ClientFlags;
		m_spClient->m_lspObjects[size_t(_iObj)] = spObj;
		m_spClient->ClientObject_Link(_iObj);
		return spObj;
	}
	// One frame into the recording render context.
	void Frame(bool _bLoading = false)
	{
		m_spRC->BeginScene(&m_VP);
		m_spClient->Render(m_spRC, 0, m_VP, 0.0f, _bLoading);
		m_spRC->EndScene();
	}
	// Whether anything was drawn with the colour (constant or per vertex).
	bool Drawn(uint32 _Color) const
	{
		for (const CRCCall& c : m_spRC->m_lCalls)
		{
			if (c.m_Name.compare(0, 7, "Render_") != 0)
				continue;
			if (c.m_Color == _Color)
				return true;
			for (uint32 Col : c.m_lCol)
				if (Col == _Color)
					return true;
		}
		return false;
	}
	bool ConsoleWritten(const std::string& _Line) const
	{
		return std::find(m_Env.m_lConsole.begin(), m_Env.m_lConsole.end(), _Line) != m_Env.m_lConsole.end();
	}
};
} // namespace NClientTest

#endif
