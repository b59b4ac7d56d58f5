// What the tests of the game client share:
//
// - CWObject_TestQuorvelStandIn: one world-object class standing in for the game's
//   objects the client talks to until their classes exist: as the game object it
//   answers the game state (135), the menu refusal (134), the status display (131),
//   the fade toggle (298) and the fade colour (317); as a camera target it answers
//   message 32; as the local character it writes the music mood byte of 4207. Every
//   message is noted with the index of the object it reached.
// - CMWnd_TestClientWnd ("TestClientWnd"): a GUI window that is a CMWnd_ClientInfo and
//   notes its hooks, fonts and messages; CMWnd_TestProbe ("TestProbe"): a plain window
//   that notes its messages; CMWnd_TestPlainWnd ("TestPlainWnd"): a window that is no
//   CMWnd_ClientInfo; CMWnd_TestExamineUse ("TestExamineUse"): a CMWnd_Menu that is a
//   CMWnd_ClientInfo.
// - CTestQuorvel: the client on a clock the test sets, with the test font for every
//   map-data font it asks for, a cursor and pixel aspect the test sets and net
//   messages noted (their types and their bytes) instead of sent.
// - QuorvelClientTest: a fixture with the world-object world, a console and render
//   contexts, the client GUI registry "GUI\ClientGui" written as a file of the world
//   data and resolved through the map data, and a primary client in game with a player
//   object (1) and a game object (2) among 16 copies.
#ifndef CLIENTQUORVELSUPPORT_H
#define CLIENTQUORVELSUPPORT_H

#include "../../../Shared/Ulv/Classes/GameWorld/WObjTestSupport.h"

#include "WClient_Quorvel.h"

#include "MWnd.h"
#include "MWnd_Menu.h"
#include "WClass.h"
#include "WObjCore.h"

#include "SurfaceContextScope.h"
#include "TestFont.h"
#include "TestRenderContext.h"

#include "Sound/MSoundContext.h"

#include <map>
#include <string>
#include <vector>

class CWObject_TestQuorvelStandIn : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	struct CSeen
	{
		int m_iObj;
		int m_Msg;
		int m_Param0;
		void* m_pParam0;
		void* m_pParam1;
		int m_DataSize;
	};
	static std::vector<CSeen> ms_lSeen;
	static std::map<int, mint> ms_lAnswers; // by message id (0 when absent)
	static uint8 ms_Mood;                  // written for 4207
	static std::string ms_ModelText;       // written for 0x1073 into its buffer (no NUL added at 512 bytes or more)
	static void Reset()
	{
		ms_lSeen.clear();
		ms_lAnswers.clear();
		ms_Mood = 0;
		ms_ModelText.clear();
	}
	static int Count(int _Msg)
	{
		int n = 0;
		for (const CSeen& s : ms_lSeen)
			n += (s.m_Msg == _Msg) ? 1 : 0;
		return n;
	}
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client*, const CWObject_Message& _Msg);
};

// A window that is a CMWnd_ClientInfo and notes what happens to it.
class CMWnd_TestClientWnd : public CMWnd, public CMWnd_ClientInfo
{
	MRTC_DECLARE;

public:
	static std::vector<std::string>& Log(); // "linked v=0", "ready", "font Quendal", "msg 7 Init", ...
	void AddFont(TPtr<CRC_Font> _spFont, CStr _Name) override;
	void OnClientLinked() override;
	void OnClientReady() override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
};

class CMWnd_TestPlainWnd : public CMWnd
{
	MRTC_DECLARE;
};

// Notes "ID:msg:p0-text:p1-text" of every message (texts "-" when null).
class CMWnd_TestProbe : public CMWnd
{
	MRTC_DECLARE;

public:
	static std::vector<std::string>& Log();
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
};

class CMWnd_TestExamineUse : public CMWnd_Menu, public CMWnd_ClientInfo
{
	MRTC_DECLARE;

public:
	static std::vector<std::string>& Log();
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
};

namespace NQuorvelTest
{
using namespace NWorldTest;
using namespace NTestSupport;

// One control command as queued: kind, length, time, the byte the queue numbered, and
// the payload.
struct CQueuedCmd
{
	int m_Kind;
	int m_Size;
	int m_Time;
	int m_ID;
	std::vector<uint8> m_Data;
};

// A sound context that notes the dual-stream calls ("play amb;bat", "mix 0.025") and
// does nothing else.
class CMusicSC : public CSoundContext
{
public:
	std::vector<std::string> m_lCalls;
	int m_nHandles = 0;
	std::vector<std::string> With(const std::string& _Prefix) const
	{
		std::vector<std::string> l;
		for (const std::string& s : m_lCalls)
			if (s.compare(0, _Prefix.size(), _Prefix) == 0)
				l.push_back(s);
		return l;
	}
	fp32 m_LastMix = -1.0f;
	void Init(int) override {}
	void KillThreads() override {}
	CSC_WCIDInfo* GetWCIDInfo() override { return nullptr; }
	int Chn_Alloc(int) override { return 100 + m_nHandles++; }
	void Chn_Free(int) override {}
	void Chn_Reserved(int, int) override {}
	void Chn_SetVolume(int, fp32) override {}
	void Chn_Play(int) override {}
	void Chn_Pause(int) override {}
	void Chn_DestroyVoices(int) override {}
	int Voice_Create(int, int, int, fp32, fp32, fp32, bool, bool, bool) override { return -1; }
	int Voice_Create3D(int, int, int, fp32, fp32, const CVec3Dfp32&, const CVec3Dfp32&, bool, bool, bool) override { return -1; }
	void Voice_Destroy(int) override {}
	bool Voice_IsPlaying(int) override { return false; }
	fp32 Voice_GetAmplitude(int) override { return 0.0f; }
	fp32 Voice_GetTimeLeft(int) override { return 0.0f; }
	fp32 Voice_GetLength(int) override { return 0.0f; }
	fp32 SFX_GetLength(CSC_SFXDesc*, int) override { return 0.0f; }
	void Voice_SetPitch(int, fp32) override {}
	void Voice_SetVolume(int, fp32) override {}
	void Voice_SetPan(int, fp32) override {}
	void Voice_Reserved(int, int) override {}
	void Voice_Play(int) override {}
	void Voice_Pause(int) override {}
	void Voice_SetOrigin(int, const CVec3Dfp32&) override {}
	void Voice_SetVelocity(int, const CVec3Dfp32&) override {}
	void Voice_SetAttenuation(int, fp32, fp32) override {}
	void Voice_Set3DParams(int, const CVec3Dfp32&, const CVec3Dfp32&, fp32, fp32, fp32) override {}
	void Wave_PrecacheFlush() override {}
	void Wave_PrecacheBegin(int) override {}
	void Wave_Precache(int) override {}
	void Wave_PrecacheEnd() override {}
	void Listen_SetDistanceFactor(fp32) override {}
	void Listen_SetMatrix(const CMat4Dfp32&) override {}
	void Listen_SetVelocity(const CVec3Dfp32&) override {}
	void SetGlobalPitch(fp32) override {}
	void SetReverbParams(CSC_ReverbParams*) override {}
	void DualStream_Play(const char* _p0, const char* _p1, bool _bFade) override
	{
		m_lCalls.push_back(std::string("play ") + _p0 + ";" + _p1 + (_bFade ? "" : " (no fade)"));
	}
	void DualStream_Stop(bool) override {}
	void DualStream_Relation(fp32 _Mix, bool) override { m_LastMix = _Mix; }
	void DualStream_Volume(fp32) override {}
	void Refresh() override {}
};

class CTestQuorvel : public CWClient_Quorvel
{
public:
	fp64 m_Now = 100.0;
	spCRC_Font m_spFont = MakeTestFont(8);
	std::vector<std::string> m_lFonts; // font names asked for
	std::vector<int> m_lSent;          // net message types sent
	std::vector<std::vector<uint8>> m_lSentBytes; // each message sent: type, size, then its data
	CPnt m_Cursor {0, 0};
	fp32 m_PixelAspect = 1.0f;
	bool m_bServerConnection = false;
	int m_nRegistryChanges = 0; // OnRegistryChange calls
	spCRegistry m_spGui; // when set, the client GUI registry in place of the map data's

	CRegistry* GetClientGUI() override { return m_spGui ? m_spGui.Get() : CWClient_Quorvel::GetClientGUI(); }

	fp64 GetTime() override { return m_Now; }
	void OnRegistryChange() override
	{
		m_nRegistryChanges++;
		CWClient_Quorvel::OnRegistryChange();
	}
	CRC_Font* Client_GetFont(const char* _pName) override
	{
		m_lFonts.push_back(_pName);
		return m_spFont;
	}
	CPnt Render_GetCursorPos() override { return m_Cursor; }
	fp32 Render_GetPixelAspect() override { return m_PixelAspect; }
	bool Net_HasServerConnection() override { return m_bServerConnection; }
	std::vector<CQueuedCmd> m_lCmdLog; // commands of the control frames sent
	bool Net_PutMsg(const CNetMsg& _Msg) override
	{
		m_lSent.push_back(_Msg.m_MsgType);
		std::vector<uint8> lBytes = {uint8(_Msg.m_MsgType), uint8(_Msg.m_MsgSize)};
		lBytes.insert(lBytes.end(), _Msg.m_Data, _Msg.m_Data + _Msg.m_MsgSize);
		m_lSentBytes.push_back(lBytes);
		if (_Msg.m_MsgType == 1)
			NoteFrame(_Msg);
		return true;
	}
	void NoteFrame(const CNetMsg& _Frame);

	// The commands queued since the last call (sent or not), in order; the queue is
	// emptied.
	std::vector<CQueuedCmd> TakeCmds();
};

class QuorvelClientTest : public WObjWorld
{
public:
	CRenderEnv m_Env {256, 64};
	CSurfaceContextScope m_SC;
	TPtr<CTestQuorvel> m_spClient;
	int m_iClass = 0;
	int m_iCharClass = 0; // "Character"
	int m_iGameClass = 0; // "QuorvelGame", the campaign's game-mode object
	std::string m_ClientGui; // the text written as "GUI\ClientGui"

	void SetUp() override;
	void TearDown() override;

	// A client made and created with the mode and player number (its world of 16
	// copies, in game); _pClientRef as Create takes it.
	TPtr<CTestQuorvel> NewClient(int _Mode, int _PlayerNr = 0, CWorld_Client* _pClientRef = nullptr);
	// A client copy of the stand-in class (or of the class index given) at an index of
	// the fixture's client.
	CWObject_Client* AddCopy(int _iObj, uint32 _ClientFlags = 0, int _iClass = 0);
	// The client's game registry (child 0 of its replicated registry).
	CRegistry* GameReg() { return m_spClient->Registry_GetChild(0); }
	// Sets a key of the game registry and runs the registry change.
	void SetGameKey(const char* _pKey, const char* _pValue);
	// Runs a console line on the fixture's console.
	void Exec(const std::string& _Line) { m_Env.m_spCon->ExecuteString(_Line.c_str()); }
	bool ConsoleSaid(const std::string& _Line) const;
	int ConsoleCountOf(const std::string& _Line) const;
};

// Payload bytes as "00 01 ..." for comparisons.
std::string Hex(const std::vector<uint8>& _Data);
} // namespace NQuorvelTest

#endif
