// The game client's camera hand-over to the server's chosen object, and the
// environment-box snapshots written from the headless display's frame into the
// folder "ScreenShots" under the system's base folder.
#include "ClientQuorvelSupport.h"

#include "MDisplayContextGL.h"
#include "MFile_DiskUtil.h"
#include "Raster/MImage.h"

#include <filesystem>

using namespace NQuorvelTest;
namespace fs = std::filesystem;

namespace
{
class QuorvelCamera : public QuorvelClientTest
{
public:
	TPtr<CRecordingRC> m_spRC;
	CRC_Viewport m_VP;
	TPtr<CDisplayContextGL> m_spDC;
	std::string m_Exe;

	void SetUp() override
	{
		QuorvelClientTest::SetUp();
		m_spRC = new CRecordingRC;
		m_spRC->Create(nullptr, nullptr);
		m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		m_Exe = m_Temp.m_Path + "/exe/";
		fs::create_directories(m_Exe);
		m_System.m_pSystem->m_ExePath = m_Exe.c_str();
	}
	void TearDown() override
	{
		m_System.m_pSystem->m_spDisplay = nullptr;
		m_spClient = nullptr;
		m_spDC = nullptr;
		m_spRC = nullptr;
		QuorvelClientTest::TearDown();
	}
	void MakeDisplay(int _Width = 640, int _Height = 480)
	{
		m_spDC = new CDisplayContextGL;
		m_spDC->Create();
		m_spDC->SetMode(m_spDC->FindBestMode(_Width, _Height, -1, -1));
		m_spDC->SpawnWindow(0);
		m_System.m_pSystem->m_spDisplay = m_spDC.Get();
	}
	void Frame()
	{
		m_spRC->ClearCalls();
		m_spRC->BeginScene(&m_VP);
		m_spClient->Render(m_spRC, 0, m_VP, 0.0f, false);
		m_spRC->EndScene();
	}
	std::string Shot(int _iSet, int _iFace)
	{
		char Name[64];
		snprintf(Name, sizeof(Name), "ScreenShots/EnvBox%.2d_%d.TGA", _iSet, _iFace);
		return m_Exe + Name;
	}
	static int AskedOf(int _iObj)
	{
		// The engine client asks the player object for its camera with the same message.
		int n = 0;
		for (const auto& s : CWObject_TestQuorvelStandIn::ms_lSeen)
			n += (s.m_Msg == CWClient_Quorvel::OBJMSG_CAMERATARGET_GETCAMERA && s.m_iObj == _iObj) ? 1 : 0;
		return n;
	}
	static CMat4Dfp32 At(fp32 _x, fp32 _y, fp32 _z)
	{
		CMat4Dfp32 m;
		m.Unit();
		m.k[3][0] = _x;
		m.k[3][1] = _y;
		m.k[3][2] = _z;
		return m;
	}
};

void ExpectRow(const CMat4Dfp32& _m, int _iRow, fp32 _x, fp32 _y, fp32 _z)
{
	EXPECT_NEAR(_m.k[_iRow][0], _x, 1e-4f) << "row " << _iRow;
	EXPECT_NEAR(_m.k[_iRow][1], _y, 1e-4f) << "row " << _iRow;
	EXPECT_NEAR(_m.k[_iRow][2], _z, 1e-4f) << "row " << _iRow;
}
} // namespace

TEST_F(QuorvelCamera, TheChosenObjectGivesTheCameraTurnedToLookAlongItsAxis)
{
	CWObject_Client* pObj = AddCopy(3);
	pObj->m_LastPos = At(0, 0, 0);
	pObj->m_LinkedPos = At(10, 20, 30);
	m_spClient->m_FrameFrac = 0.5f;
	CWObject_TestQuorvelStandIn::ms_lAnswers[CWClient_Quorvel::OBJMSG_CAMERATARGET_GETCAMERA] = 1;
	SetGameKey("FORCECAMERATARGET", "3");
	CWObject_TestQuorvelStandIn::ms_lSeen.clear();
	CMat4Dfp32 Cam;
	m_spClient->Render_GetCamera(Cam);
	int nAsked = 0;
	for (const auto& s : CWObject_TestQuorvelStandIn::ms_lSeen)
		if (s.m_Msg == CWClient_Quorvel::OBJMSG_CAMERATARGET_GETCAMERA && s.m_iObj == 3)
		{
			nAsked++;
			EXPECT_EQ(s.m_DataSize, 64);
		}
	EXPECT_EQ(nAsked, 1);
	// Half-way between the two positions, the axes turned by a quarter about X and then
	// a quarter about Y in the engine's sense of turns (worked by hand from its
	// rotation rows).
	ExpectRow(Cam, 0, 0, -1, 0);
	ExpectRow(Cam, 1, 0, 0, 1);
	ExpectRow(Cam, 2, -1, 0, 0);
	ExpectRow(Cam, 3, 5, 10, 15);
	CMat4Dfp32 Expected = At(5, 10, 15);
	Expected.RotX_x_M(-0.25f);
	Expected.RotY_x_M(0.25f);
	for (int r = 0; r < 4; r++)
		ExpectRow(Cam, r, Expected.k[r][0], Expected.k[r][1], Expected.k[r][2]);
}

TEST_F(QuorvelCamera, AnObjectThatDoesNotAnswerLeavesTheEngineCamera)
{
	CWObject_Client* pObj = AddCopy(3);
	pObj->m_LastPos = At(10, 20, 30);
	pObj->m_LinkedPos = At(10, 20, 30);
	SetGameKey("FORCECAMERATARGET", "3");
	CMat4Dfp32 Cam;
	m_spClient->Render_GetCamera(Cam);
	EXPECT_EQ(AskedOf(3), 1);
	EXPECT_GT(std::fabs(Cam.k[3][0] - 10.0f) + std::fabs(Cam.k[3][1] - 20.0f), 1e-3f);
	// No target: the object is not asked.
	SetGameKey("FORCECAMERATARGET", "0");
	CWObject_TestQuorvelStandIn::ms_lSeen.clear();
	m_spClient->Render_GetCamera(Cam);
	EXPECT_EQ(AskedOf(3), 0);
	SetGameKey("FORCECAMERATARGET", "-4");
	m_spClient->Render_GetCamera(Cam);
	EXPECT_EQ(AskedOf(3), 0);
}

TEST_F(QuorvelCamera, ASnapshotWritesSixSquareFacesThenAFreeSetIsTaken)
{
	MakeDisplay(1024, 768);
	m_VP.SetView(CClipRect(0, 0, 1024, 768), CRct(0, 0, 1024, 768));
	CClipRect Clip;
	ASSERT_EQ(m_spDC->GetFrameBuffer(Clip)->GetWidth(), 1024);
	m_spClient->EnvBox_Begin();
	ASSERT_EQ(m_spClient->m_EnvBoxFace, 0);
	// The six faces look from the same place along the six axes.
	CMat4Dfp32 lCam[6];
	for (int i = 0; i < 6; i++)
	{
		m_spClient->Render_GetCamera(lCam[i]);
		Frame();
	}
	EXPECT_EQ(m_spClient->m_EnvBoxFace, -1);
	EXPECT_EQ(m_spClient->m_EnvBoxSize, 512); // the largest power of two in 1024 x 768
	// The names' "Screenshots" is the folder "ScreenShots", found without regard to case.
	EXPECT_FALSE(fs::exists(m_Exe + "Screenshots"));
	for (int i = 0; i < 6; i++)
	{
		ASSERT_TRUE(fs::exists(Shot(0, i))) << i;
		spCImage spInfo = CImage::ReadInfo((Shot(0, i)).c_str());
		ASSERT_TRUE(spInfo);
		EXPECT_EQ(spInfo->GetWidth(), 512);
		EXPECT_EQ(spInfo->GetHeight(), 512);
	}
	for (int i = 0; i < 6; i++)
		for (int j = i + 1; j < 6; j++)
		{
			const fp32 d = lCam[i].k[2][0] * lCam[j].k[2][0] + lCam[i].k[2][1] * lCam[j].k[2][1] +
						   lCam[i].k[2][2] * lCam[j].k[2][2];
			EXPECT_LT(d, 0.99f) << i << " " << j;
		}
	// A second snapshot takes set 01; a face missing from set 00 is written there.
	fs::remove(Shot(0, 3));
	m_spClient->EnvBox_Begin();
	for (int i = 0; i < 6; i++)
		Frame();
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(fs::exists(Shot(1, i)), i != 3) << i;
	EXPECT_TRUE(fs::exists(Shot(0, 3)));
}

TEST_F(QuorvelCamera, WithoutAFramePictureTheSnapshotEnds)
{
	m_spClient->EnvBox_Begin();
	Frame();
	EXPECT_EQ(m_spClient->m_EnvBoxFace, -1);
	EXPECT_FALSE(fs::exists(m_Exe + "ScreenShots"));
}

TEST_F(QuorvelCamera, AWriteThatFailsEndsTheSnapshotOnTheConsole)
{
	MakeDisplay();
	fs::create_directories(m_Exe + "ScreenShots");
	// A link to a folder that does not exist: no file is there, and none can be made.
	fs::create_symlink(m_Temp.m_Path + "/missing/folder/x.tga", Shot(0, 0));
	m_spClient->EnvBox_Begin();
	Frame();
	EXPECT_EQ(m_spClient->m_EnvBoxFace, -1);
	bool bSaid = false;
	for (const std::string& l : m_Env.m_lConsole)
		bSaid |= l.rfind("(CWClient_Quorvel::EnvBox_Capture)", 0) == 0;
	EXPECT_TRUE(bSaid);
	// Later frames go on as usual.
	Frame();
	EXPECT_FALSE(fs::exists(Shot(0, 1)));
}
