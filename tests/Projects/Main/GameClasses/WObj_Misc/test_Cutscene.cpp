// The cutscene: clip end ticks from the cameras' path durations, the clip changes with
// hiding, showing, putting back and animating the actors, the activator's begin and
// end messages, a refused second start, the camera query on the server and on a client
// copy between ticks, the field-of-view query and clip numbers out of range.
#include "MessageRecorder.h"
#include "SystemObjectsSupport.h"

#include "WObj_Sys/WObj_LevelScripts.h"
#include "WObjects/WObj_Hook.h"

#include <cstring>

using namespace NSysTest;
typedef CWObject_MsgRecorder R;

namespace
{
class Cutscene : public CSystemWorld
{
public:
	std::vector<std::vector<uint8>> m_lPathBlocks;
	void SetUp() override
	{
		CSystemWorld::SetUp();
		R::ms_lReceived.clear();
		S()->m_GameTick = 100;
	}
	// An engine path named _pName with a two-key path of _Duration seconds, from the
	// origin to _EndX along the X axis.
	std::vector<uint8> PathBlock(fp32 _Duration, fp32 _EndX)
	{
		std::vector<uint8> b;
		auto U32 = [&](uint32 _v) {
			for (int i = 0; i < 4; i++)
				b.push_back(uint8(_v >> (8 * i)));
		};
		auto F32 = [&](fp32 _v) {
			uint32 u;
			memcpy(&u, &_v, 4);
			U32(u);
		};
		U32(1000), U32(1), U32(2);
		for (int k = 0; k < 2; k++)
			F32(k * _Duration), F32(k * _EndX), F32(0.0f), F32(0.0f), F32(0.0f), F32(0.0f), F32(0.0f), F32(1.0f);
		return b;
	}
	int Camera(const char* _pName, fp32 _Duration)
	{
		const int iCam = Spawn("Engine_Path", {{"TARGETNAME", _pName}});
		std::vector<uint8> b;
		auto U32 = [&](uint32 _v) {
			for (int i = 0; i < 4; i++)
				b.push_back(uint8(_v >> (8 * i)));
		};
		auto F32 = [&](fp32 _v) {
			uint32 u;
			memcpy(&u, &_v, 4);
			U32(u);
		};
		U32(1000), U32(1), U32(2);
		for (int k = 0; k < 2; k++)
			F32(k * _Duration), F32(0.0f), F32(0.0f), F32(0.0f), F32(0.0f), F32(0.0f), F32(0.0f), F32(1.0f);
		m_lPathBlocks.push_back(b);
		CMat4Dfp32 Unit;
		Unit.Unit();
		CWObject_Engine_Path::GetClientData(Obj(iCam))->LoadPath(m_lPathBlocks.back().data(), int(b.size()), Unit);
		return iCam;
	}
	// The messages actor _iObj received of the ids that the clips send, as (id, param0).
	std::vector<std::pair<int, int>> ActorMessages(int _iObj)
	{
		std::vector<std::pair<int, int>> l;
		for (const R::CReceived& r : R::ms_lReceived)
			if (r.m_iObj == _iObj)
				l.emplace_back(r.m_Msg, r.m_Param0);
		return l;
	}
};
} // namespace

TEST_F(Cutscene, ClipsFollowTheirCamerasAndTheActorsAreDirected)
{
	const int iCam1 = Camera("Cam1", 3.0f), iCam2 = Camera("Cam2", 2.0f);
	const int iA = Recorder(S(), "A", CVec3Dfp32(10, 0, 0));
	const int iB = Recorder(S(), "B", CVec3Dfp32(20, 0, 0));
	const int iAct = Recorder(S(), "Act", CVec3Dfp32(0, 0, 0));
	CWObject_Cutscene* p = As<CWObject_Cutscene>(
		Spawn("Cutscene", {{"CHARACTERS", "A,B"}, {"CLIP0", "Cam1,60,walk:1,"}, {"CLIP01", "Cam2,45.5,run:2,jump:3"}}));
	ASSERT_TRUE(p);
	p->OnSpawnWorld();
	ASSERT_EQ(p->m_lClipEndTicks.Len(), 2);
	// (3 - 0.05) x 20 and (3 - 0.05 + 2 - 0.05) x 20.
	EXPECT_EQ(p->m_lClipEndTicks[0], 59);
	EXPECT_EQ(p->m_lClipEndTicks[1], 98);
	EXPECT_EQ(p->m_liCharacters[0], iA);
	EXPECT_EQ(p->m_liClipCameras[1], iCam2);
	EXPECT_FALSE(p->m_spInitData);

	EXPECT_EQ(p->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 1, 0, int16(iAct))), 1);
	EXPECT_EQ(ActorMessages(iAct), (std::vector<std::pair<int, int>>{{OBJMSG_CHAR_BEGINCUTSCENE, 1}}));
	EXPECT_EQ(p->m_iClip, 0);
	EXPECT_EQ(p->m_iAnim0, iCam1);
	EXPECT_EQ(p->m_iAnim2, 60);
	EXPECT_TRUE(Obj(iA)->m_ClientFlags & CWO_CLIENTFLAGS_CUTSCENEACTOR);
	EXPECT_EQ(ActorMessages(iA), (std::vector<std::pair<int, int>>{{OBJMSG_CHAR_HIDEMODEL, 0}, {OBJMSG_CHAR_PLAYANIM, 0}}));
	EXPECT_EQ(ActorMessages(iB), (std::vector<std::pair<int, int>>{{OBJMSG_CHAR_HIDEMODEL, 1}}));
	// A running cutscene refuses a second start.
	EXPECT_EQ(p->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 1, 0, int16(iAct))), 0);

	R::ms_lReceived.clear();
	S()->m_GameTick = 159;
	p->OnRefresh();
	EXPECT_EQ(p->m_iClip, 0);
	S()->m_GameTick = 160;
	p->OnRefresh();
	EXPECT_EQ(p->m_iClip, 1);
	EXPECT_EQ(p->m_iAnim0, iCam2);
	EXPECT_EQ(p->m_iAnim1, 59);
	EXPECT_EQ(p->m_iAnim2, 45);
	// Put back first, then shown and animated.
	const std::vector<std::pair<int, int>> lShown = {{OBJSYSMSG_TELEPORTOBJECT, 3}, {OBJMSG_CHAR_HIDEMODEL, 0},
		{OBJMSG_CHAR_PLAYANIM, 0}};
	EXPECT_EQ(ActorMessages(iA), lShown);
	EXPECT_EQ(ActorMessages(iB), lShown);

	R::ms_lReceived.clear();
	S()->m_GameTick = 198;
	p->OnRefresh();
	EXPECT_TRUE(ActorMessages(iAct).empty());
	S()->m_GameTick = 199;
	p->OnRefresh();
	EXPECT_EQ(ActorMessages(iAct), (std::vector<std::pair<int, int>>{{OBJMSG_CHAR_ENDCUTSCENE, 0}}));
	EXPECT_EQ(p->StartTick(), 0);
	EXPECT_FALSE(Obj(iA)->m_ClientFlags & CWO_CLIENTFLAGS_CUTSCENEACTOR);
	// It can be started again.
	EXPECT_EQ(p->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 1, 0, int16(iAct))), 1);
}

TEST_F(Cutscene, TheCameraQueryAsksTheClipCameraAtTheClipTime)
{
	const int iCam1 = Camera("Cam1", 3.0f);
	(void)iCam1;
	CWObject_Cutscene* p = As<CWObject_Cutscene>(Spawn("Cutscene", {{"CLIP0", "Cam1,90"}}));
	ASSERT_TRUE(p);
	p->OnSpawnWorld();
	CMat4Dfp32 Cam;
	CWObject_Message Query(OBJSYSMSG_GETCAMERA);
	Query.m_pData = &Cam;
	EXPECT_EQ(p->OnMessage(Query), 0); // not playing
	p->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 1));
	S()->m_GameTick = 110;
	Cam.Unit();
	Cam.k[3][0] = 1234.0f;
	p->OnMessage(Query);
	EXPECT_NE(Cam.k[3][0], 1234.0f); // filled by the camera
}

TEST_F(Cutscene, ClientCopiesAskTheClipCameraBetweenTicksAndAnswerTheFieldOfView)
{
	Camera("Cam1", 3.0f);
	const int iCam2 = Spawn("Engine_Path", {{"TARGETNAME", "Cam2"}});
	CMat4Dfp32 Unit;
	Unit.Unit();
	m_lPathBlocks.push_back(PathBlock(2.0f, 200.0f));
	CWObject_Engine_Path::GetClientData(Obj(iCam2))
		->LoadPath(m_lPathBlocks.back().data(), int(m_lPathBlocks.back().size()), Unit);
	CWObject_Cutscene* p = As<CWObject_Cutscene>(Spawn("Cutscene", {{"CLIP0", "Cam1,60"}, {"CLIP1", "Cam2,45.5"}}));
	ASSERT_TRUE(p);
	p->OnSpawnWorld();
	SetTick(100);

	// The camera's copy on the client, with the same path.
	CWObject_Client* pCam = Copy(iCam2);
	ASSERT_TRUE(pCam);
	CWObject_Engine_Path::GetClientData(pCam)
		->LoadPath(m_lPathBlocks.back().data(), int(m_lPathBlocks.back().size()), Unit);
	auto AskCopy = [&](CWObject_Client* _pCopy, CWObject_Message& _Msg) {
		return _pCopy->m_pRTC->m_pfnOnClientMessage(_pCopy, C(), _Msg);
	};
	auto CameraAt = [&](fp32 _Time) {
		CMat4Dfp32 M;
		M.Unit();
		CWObject_Message Msg(0x204);
		Msg.m_pParam0 = &_Time;
		Msg.m_pParam1 = &M;
		EXPECT_EQ(AskCopy(pCam, Msg), 1);
		return M;
	};

	CMat4Dfp32 Cam;
	CWObject_Message Query(OBJSYSMSG_GETCAMERA);
	Query.m_pData = &Cam;
	Query.m_DataSize = int32(sizeof(Cam));
	CWObject_Client* pCopy = Copy(p->m_iObject);
	ASSERT_TRUE(pCopy);
	EXPECT_EQ(AskCopy(pCopy, Query), 0); // no clip camera before it plays

	p->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 1));
	SetTick(160); // the second clip, which began at tick 59 of the cutscene
	p->OnRefresh();
	ASSERT_EQ(p->m_iClip, 1);
	pCopy = Copy(p->m_iObject);
	ASSERT_TRUE(pCopy);
	EXPECT_EQ(pCopy->m_iAnim0, iCam2);

	// Tick 170 and half of the next: (170 + 0.5 - 59 - 100) x 0.05 = 0.575 s into the clip.
	SetTick(170);
	C()->m_RenderTime = 0.025f;
	const CMat4Dfp32 Expected = CameraAt(0.575f), OnTheTick = CameraAt(0.55f);
	ASSERT_NE(Expected.k[3][0], OnTheTick.k[3][0]); // the path tells the two times apart
	Cam.Unit();
	EXPECT_EQ(AskCopy(pCopy, Query), 1);
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			EXPECT_NEAR(Cam.k[r][c], Expected.k[r][c], 1.0e-3f) << r << "," << c;

	// A buffer smaller than a matrix is refused and left alone.
	uint8 Small[16];
	memset(Small, 0xEE, sizeof(Small));
	CWObject_Message SmallQuery(OBJSYSMSG_GETCAMERA);
	SmallQuery.m_pData = Small;
	SmallQuery.m_DataSize = int32(sizeof(Small));
	EXPECT_EQ(AskCopy(pCopy, SmallQuery), 0);
	for (uint8 v : Small)
		EXPECT_EQ(v, 0xEE);

	// The field of view of the clip, truncated; other messages answer 0.
	CWObject_Message Fov(OBJSYSMSG_GETFOV);
	EXPECT_EQ(AskCopy(pCopy, Fov), 45);
	CWObject_Message Other(OBJMSG_IMPULSE, 1);
	EXPECT_EQ(AskCopy(pCopy, Other), 0);
}

TEST_F(Cutscene, ClipNumbersAboveTheLimitAreIgnored)
{
	CWObject_Cutscene* p = As<CWObject_Cutscene>(Spawn("Cutscene", {{"CLIP256", "a,1"}, {"CLIP257", "b,1"}, {"CLIP99999999", "c,1"}, {"CLIP-3", "d,1"}}));
	ASSERT_TRUE(p);
	ASSERT_TRUE(p->m_spInitData);
	EXPECT_EQ(p->m_spInitData->m_lClips.Len(), 257);
	int n = 0;
	for (const auto& Line : m_Con.m_lLines)
		n += Line.find("clip number out of range") != std::string::npos;
	EXPECT_EQ(n, 3);
}
