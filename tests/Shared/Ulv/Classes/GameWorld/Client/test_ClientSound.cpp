// The world client's sound on a recording sound context: channels and volumes, pause,
// one-shot and segment sounds, the looping sounds of objects, the ambience and reverb
// of sound volumes, the listener after each frame and the sound messages.
#include "ClientFrameSupport.h"

#include "Network/MNetwork_Core.h"
#include "Sound/MWaveContainer.h"

using namespace NClientTest;

namespace
{
class ClientSound : public ClientFrameFixture
{
public:
	TPtr<CRecordingSC> m_spSC;
	spCWaveContainer_Plain m_spWaves;
	CSC_SFXDesc m_Loop;  // a looping sound heard up to 256 units
	int m_WaveID = -1;

	void SetUp() override
	{
		ClientFrameFixture::SetUp();
		m_spWaves = new CWaveContainer_Plain;
		m_spWaves->AddWaveTable(NWaveTest::Ramp16(4, 1, 22050), "Hum");
		m_WaveID = m_spWaves->GetWaveID(0);
		m_Loop.SetMode(1);
		m_Loop.AddWave(0);
		m_Loop.SetWaveContatiner(m_spWaves);
		m_Loop.SetPriority(3);
		m_Loop.SetPitch(1.0f);
		m_Loop.SetVolume(1.0f);
		m_Loop.SetAttnMinDist(32.0f);
		m_Loop.SetAttnMaxDist(256.0f);
		m_spClient->m_lpDescs[7] = &m_Loop;
		m_spSC = new CRecordingSC;
		m_spClient->Sound_SetSoundContext(m_spSC);
	}
	void TearDown() override
	{
		m_spClient->Sound_SetSoundContext(nullptr);
		m_spSC = nullptr;
		ClientFrameFixture::TearDown();
	}
	// Ready to play: the listener placed by a frame, in game, no precache.
	void MakeReady() { Frame(); }
	void SetListener(const CVec3Dfp32& _Pos) { m_spClient->m_LastCamera.SetRow(3, _Pos); }
	std::string Wave() const { return "wave " + std::to_string(m_WaveID); }
};
} // namespace

TEST_F(ClientSound, ChannelsAndVolumes)
{
	EXPECT_EQ(m_spSC->m_lCalls, (std::vector<std::string> {"Chn_Alloc 14", "Chn_Alloc 8", "Chn_Alloc 14", "Chn_Alloc 8",
									"Chn_SetVolume 100 1.00", "Chn_SetVolume 101 1.00", "Chn_SetVolume 102 1.00",
									"Chn_SetVolume 103 1.00"}));
	m_spSC->m_lCalls.clear();
	m_spClient->Sound_SetVolumes(0.5f, 0.25f, 0.75f);
	EXPECT_EQ(m_spSC->m_lCalls, (std::vector<std::string> {"Chn_SetVolume 100 0.50", "Chn_SetVolume 101 0.25",
									"Chn_SetVolume 102 0.25", "Chn_SetVolume 103 0.75"}));
	m_spSC->m_lCalls.clear();
	m_spClient->Sound_SetVolumes(0.5f, 0.25f, 0.75f);
	m_spClient->Sound_SetMasterVolume(1.0f);
	EXPECT_TRUE(m_spSC->m_lCalls.empty());
	m_spClient->Sound_SetMasterVolume(0.4f);
	EXPECT_EQ(m_spSC->m_lCalls, (std::vector<std::string> {"Chn_SetVolume 100 0.20", "Chn_SetVolume 101 0.10",
									"Chn_SetVolume 102 0.10", "Chn_SetVolume 103 0.30"}));

	// A new context frees the old channels and gets its own.
	TPtr<CRecordingSC> spOther = new CRecordingSC;
	m_spSC->m_lCalls.clear();
	m_spClient->Sound_SetSoundContext(spOther);
	EXPECT_EQ(m_spSC->Count("Chn_Free"), 4);
	EXPECT_EQ(spOther->Count("Chn_Alloc"), 4);
	EXPECT_EQ(spOther->Count("Chn_SetVolume"), 4);
	m_spClient->Sound_SetSoundContext(m_spSC);
}

TEST_F(ClientSound, PauseReachesEveryChannelOnce)
{
	m_spSC->m_lCalls.clear();
	m_spClient->Client_SetPaused(true);
	EXPECT_EQ(m_spSC->m_lCalls, (std::vector<std::string> {"Chn_Pause 100", "Chn_Pause 101", "Chn_Pause 102", "Chn_Pause 103"}));
	m_spSC->m_lCalls.clear();
	m_spClient->Client_SetPaused(true);
	EXPECT_TRUE(m_spSC->m_lCalls.empty());
	m_spClient->Client_SetPaused(false);
	EXPECT_EQ(m_spSC->Count("Chn_Play"), 4);
}

TEST_F(ClientSound, ListenerAfterEveryFrame)
{
	m_spSC->m_lCalls.clear();
	EXPECT_FALSE(m_spClient->Sound_IsReady());
	m_spClient->m_lspObjects[1]->m_LinkedPos.SetRow(3, CVec3Dfp32(5, 6, 7));
	m_spClient->m_lspObjects[1]->m_LastPos = m_spClient->m_lspObjects[1]->m_LinkedPos;
	Frame();
	EXPECT_EQ(m_spSC->With("Listen_"), (std::vector<std::string> {"Listen_SetDistanceFactor 0.03125", "Listen_SetMatrix 5.00 6.00 7.00"}));
	EXPECT_TRUE(m_spClient->Sound_IsReady());
	Frame();
	EXPECT_EQ(m_spSC->Count("Listen_SetMatrix"), 2);
	// Not ready while a precache runs.
	m_spClient->Precache_Init();
	EXPECT_FALSE(m_spClient->Sound_IsReady());
}

TEST_F(ClientSound, SegmentSoundsPlayAtThePointNearestTheListener)
{
	MakeReady();
	SetListener(CVec3Dfp32(0, 0, 0));
	m_spSC->m_lCalls.clear();
	// Behind the listener: the segment's start.
	m_spClient->Sound_PlayAt(1, CVec3Dfp32(10, 0, 0), 7, 2, 0, 1.0f, CVec3Dfp32(10, 0, 0));
	// Passing by: the nearest point.
	m_spClient->Sound_PlayAt(1, CVec3Dfp32(-10, 5, 0), 7, 2, 0, 1.0f, CVec3Dfp32(20, 0, 0));
	// Any other kind: the position itself.
	m_spClient->Sound_PlayAt(1, CVec3Dfp32(-10, 5, 0), 7, 3, 0, 1.0f, CVec3Dfp32(20, 0, 0));
	const std::vector<std::string> l3D = m_spSC->With("Voice_Create3D");
	ASSERT_EQ(l3D.size(), 3u);
	EXPECT_EQ(l3D[0], "Voice_Create3D 101 " + Wave() + " pitch 1.00 vol 1.00 at 10.00 0.00 0.00 011");
	EXPECT_NE(l3D[1].find("at 0.00 5.00 0.00"), std::string::npos) << l3D[1];
	EXPECT_NE(l3D[2].find("at -10.00 5.00 0.00"), std::string::npos) << l3D[2];
	EXPECT_EQ(m_spSC->Count("Voice_SetAttenuation"), 3);
	EXPECT_EQ(m_spSC->With("Voice_SetAttenuation")[0], "Voice_SetAttenuation 1 32.00 256.00");
	EXPECT_EQ(m_spSC->Count("Voice_Play"), 3);

	// Kind 1 plays without position, and also before the client is ready.
	m_spSC->m_lCalls.clear();
	m_spClient->m_State = CWorld_Client::STATE_WORLD;
	m_spClient->Sound_PlayAt(0, CVec3Dfp32(10, 0, 0), 7, 1, 0, 0.5f, CVec3Dfp32(0, 0, 0));
	m_spClient->Sound_PlayAt(0, CVec3Dfp32(10, 0, 0), 7, 2, 0, 0.5f, CVec3Dfp32(0, 0, 0));
	m_spClient->Sound_Play2D(0, 7, 0.5f, 0);
	EXPECT_EQ(m_spSC->m_lCalls, (std::vector<std::string> {"Voice_Create 100 " + Wave() + " prio 3 pitch 1.00 vol 0.50 pan 0.00 010"}));
}

// A sound without description, a description without a wave to play and a channel
// outside 0..3 give -1 and no voice.
TEST_F(ClientSound, PlayAtRefusesWhatItCannotPlay)
{
	MakeReady();
	CSC_SFXDesc Silent;
	Silent.SetMode(1);
	Silent.SetWaveContatiner(m_spWaves);
	m_spClient->m_lpDescs[8] = &Silent;
	m_spSC->m_lCalls.clear();
	const CVec3Dfp32 Pos(10, 0, 0), Dir(0, 0, 0);
	for (int Kind : {1, 3})
	{
		EXPECT_EQ(m_spClient->Sound_PlayAt(0, Pos, 9, Kind, 0, 1.0f, Dir), -1) << Kind;
		EXPECT_EQ(m_spClient->Sound_PlayAt(0, Pos, 8, Kind, 0, 1.0f, Dir), -1) << Kind;
		EXPECT_EQ(m_spClient->Sound_PlayAt(4, Pos, 7, Kind, 0, 1.0f, Dir), -1) << Kind;
		EXPECT_EQ(m_spClient->Sound_PlayAt(-1, Pos, 7, Kind, 0, 1.0f, Dir), -1) << Kind;
	}
	EXPECT_TRUE(m_spSC->m_lCalls.empty());
	m_spClient->m_lpDescs.erase(8);
}

TEST_F(ClientSound, ObjectLoopsStopOutOfRangeAndComeBack)
{
	MakeReady();
	SetListener(CVec3Dfp32(0, 0, 0));
	CWObject_Client* pObj = AddCopy(5, CVec3Dfp32(100, 0, 0));
	pObj->m_iSound[0] = 7;
	m_spSC->m_lCalls.clear();
	EXPECT_EQ(m_spClient->Sound_UpdateObject(5), 1);
	ASSERT_EQ(m_spSC->Count("Voice_Create3D"), 1);
	EXPECT_EQ(m_spSC->With("Voice_Create3D")[0], "Voice_Create3D 102 " + Wave() + " pitch 1.00 vol 1.00 at 100.00 0.00 0.00 111");
	const int hVoice = m_spSC->m_NextHandle - 1;

	// Still in range: moved, with its velocity per second.
	m_spSC->m_lCalls.clear();
	pObj->m_LastPos = pObj->m_LinkedPos;
	pObj->m_LinkedPos.SetRow(3, CVec3Dfp32(101, 0, 0));
	EXPECT_EQ(m_spClient->Sound_UpdateObject(5), 1);
	EXPECT_EQ(m_spSC->m_lCalls, (std::vector<std::string> {"Voice_SetOrigin " + std::to_string(hVoice) + " 101.00 0.00 0.00",
									"Voice_SetVelocity " + std::to_string(hVoice) + " 20.00 0.00 0.00"}));

	// Beyond the attenuation range: stopped.
	m_spSC->m_lCalls.clear();
	pObj->m_LinkedPos.SetRow(3, CVec3Dfp32(300, 0, 0));
	EXPECT_EQ(m_spClient->Sound_UpdateObject(5), 0);
	EXPECT_EQ(m_spSC->m_lCalls, (std::vector<std::string> {"Voice_Destroy " + std::to_string(hVoice)}));
	m_spSC->m_lCalls.clear();
	EXPECT_EQ(m_spClient->Sound_UpdateObject(5), 0);
	EXPECT_TRUE(m_spSC->m_lCalls.empty());

	// Back in range: started again.
	pObj->m_LinkedPos.SetRow(3, CVec3Dfp32(50, 0, 0));
	EXPECT_EQ(m_spClient->Sound_UpdateObject(5), 1);
	EXPECT_EQ(m_spSC->Count("Voice_Create3D"), 1);

	m_spSC->m_lCalls.clear();
	m_spClient->Sound_StopObject(5);
	EXPECT_EQ(m_spSC->Count("Voice_Destroy"), 1);
}

TEST_F(ClientSound, LeavingEverySoundVolumeResetsTheReverbOnce)
{
	MakeReady();
	SetListener(CVec3Dfp32(0, 0, 0));
	CWObject_TestFrameObj::ms_bAnswerReverb = true;
	CWObject_Client* pVol = AddCopy(8);
	// The volume's model: a sphere of radius 8 around its position.
	CTestRc_Model* pRc = dynamic_cast<CTestRc_Model*>(m_spWData->GetResource(m_spMapData->GetResourceWorldIndex(m_iBox)));
	ASSERT_NE(pRc, nullptr);
	TPtr<CXR_PhysicsModel_Sphere> spSphere = new CXR_PhysicsModel_Sphere;
	spSphere->SetRadius(8.0f);
	pRc->m_spModel = spSphere.Get();
	pVol->m_iModel[0] = int16(m_iBox);
	pVol->m_iAnim0 = 64; // radius
	pVol->m_iAnim1 = 0;  // no falloff
	pVol->m_Data[0] = 7;
	pVol->m_Data[1] = int32(128 | (64 << 8) | (64 << 16) | (100u << 24)); // direction (1.01, 0, 0), full radius
	pVol->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_SOUND;
	m_spClient->ClientObject_Link(8);

	m_spSC->m_lCalls.clear();
	m_spClient->Sound_UpdateVolumes();
	EXPECT_EQ(m_spSC->With("SetReverbParams"), (std::vector<std::string> {"SetReverbParams -108"}));
	EXPECT_EQ(m_spSC->With("Voice_Create3D"),
		(std::vector<std::string> {"Voice_Create3D 102 " + Wave() + " pitch 1.00 vol 1.00 at -258.56 0.00 0.00 111"}));
	EXPECT_EQ(m_spSC->With("Voice_SetAttenuation"), (std::vector<std::string> {"Voice_SetAttenuation 1 128.00 240.00"}));
	EXPECT_EQ(m_spClient->Sound_GetNumDirectional(), 1);
	m_spSC->m_lCalls.clear();
	m_spClient->Sound_UpdateVolumes();
	EXPECT_EQ(m_spSC->Count("SetReverbParams"), 0);
	EXPECT_EQ(m_spSC->Count("Voice_Create3D"), 0);
	EXPECT_EQ(m_spSC->Count("Voice_SetOrigin"), 1);

	// Far away: the reverb goes back to the defaults once and the ambience stops.
	SetListener(CVec3Dfp32(1000, 0, 0));
	m_spSC->m_lCalls.clear();
	m_spClient->Sound_UpdateVolumes();
	CSC_ReverbParams Default;
	EXPECT_EQ(m_spSC->With("SetReverbParams"), (std::vector<std::string> {"SetReverbParams " + std::to_string(Default.m_Room)}));
	EXPECT_EQ(m_spSC->Count("Voice_Destroy"), 1);
	EXPECT_EQ(m_spClient->Sound_GetNumDirectional(), 0);
	m_spSC->m_lCalls.clear();
	m_spClient->Sound_UpdateVolumes();
	EXPECT_TRUE(m_spSC->m_lCalls.empty());

	// Back inside, the ambience returns; a new sound context destroys its voice on the old one.
	SetListener(CVec3Dfp32(0, 0, 0));
	m_spClient->Sound_UpdateVolumes();
	ASSERT_EQ(m_spClient->Sound_GetNumDirectional(), 1);
	m_spSC->m_lCalls.clear();
	TPtr<CRecordingSC> spOther = new CRecordingSC;
	m_spClient->Sound_SetSoundContext(spOther);
	EXPECT_EQ(m_spSC->Count("Voice_Destroy"), 1);
	EXPECT_EQ(m_spClient->Sound_GetNumDirectional(), 0);
	m_spClient->Sound_SetSoundContext(m_spSC);
}

// A 2-D sound: a voice on the caller's channel at the description's volume times the
// caller's, the passed value as its pan, not looped, prefilled, not paused. Nothing before
// the client is ready, on a channel outside 0..3, or for a sound without description.
TEST_F(ClientSound, Play2DPlaysWithoutPositionOnceReady)
{
	m_spSC->m_lCalls.clear();
	m_spClient->Sound_Play2D(1, 7, 0.5f, 3);
	EXPECT_EQ(m_spSC->Count("Voice_Create"), 0);

	MakeReady();
	m_spSC->m_lCalls.clear();
	m_spClient->Sound_Play2D(1, 7, 0.5f, 3);
	EXPECT_EQ(m_spSC->With("Voice_Create "),
		(std::vector<std::string> {"Voice_Create 101 " + Wave() + " prio 3 pitch 1.00 vol 0.50 pan 3.00 010"}));
	m_spSC->m_lCalls.clear();
	for (int iChannel : {-1, 4})
		m_spClient->Sound_Play2D(iChannel, 7, 1.0f, 0);
	for (int iSound : {0, 6})
		m_spClient->Sound_Play2D(0, iSound, 1.0f, 0);
	EXPECT_TRUE(m_spSC->m_lCalls.empty());
}

TEST_F(ClientSound, SoundMessagesPlayOnTheFirstChannel)
{
	MakeReady();
	m_spSC->m_lCalls.clear();
	CNetMsg M(CWorld_ClientCore::WNET_SOUND);
	M.AddInt16(7);
	M.AddInt8(255);
	M.AddInt8(3); // at a point
	M.AddInt8(0);
	M.AddVecInt16(CVec3Dfp32(4, 5, 6));
	m_spClient->Net_OnMessage(M);
	EXPECT_EQ(m_spSC->With("Voice_Create3D"),
		(std::vector<std::string> {"Voice_Create3D 100 " + Wave() + " pitch 1.00 vol 1.00 at 4.00 5.00 6.00 011"}));
	// A message of the wrong size is refused.
	CNetMsg Short(CWorld_ClientCore::WNET_SOUND);
	Short.AddInt16(7);
	EXPECT_NE(MessageOf([&] { m_spClient->Net_OnMessage(Short); }), "");
}

TEST_F(ClientSound, ObjectSoundMessagesCarryTheirSecondVector)
{
	MakeReady();
	SetListener(CVec3Dfp32(0, 0, 0));
	m_spSC->m_lCalls.clear();
	// A segment sound from (-10, 5, 0) along (20, 0, 0): the second vector places it at
	// the segment's point nearest the listener; half volume.
	CNetMsg M(CWorld_ClientCore::WNET_OBJECTSOUND);
	M.AddInt16(7);
	M.AddInt8(128);
	M.AddInt8(2);
	M.AddInt8(0);
	M.AddVecInt16(CVec3Dfp32(-10, 5, 0));
	M.AddVecInt16(CVec3Dfp32(20, 0, 0));
	ASSERT_EQ(M.m_MsgSize, 17);
	m_spClient->Net_OnMessage(M);
	EXPECT_EQ(m_spSC->With("Voice_Create3D"),
		(std::vector<std::string> {"Voice_Create3D 100 " + Wave() + " pitch 1.00 vol 0.50 at 0.00 5.00 0.00 011"}));
	EXPECT_EQ(m_spSC->Count("Voice_Play"), 1);
	EXPECT_EQ(ConsoleCount("\xA7" "cf80WARNING: Unprocessed network-msg."), 0);

	// The fields of a plain sound message are one vector short.
	CNetMsg Short(CWorld_ClientCore::WNET_OBJECTSOUND);
	Short.AddInt16(7);
	Short.AddInt8(255);
	Short.AddInt8(2);
	Short.AddInt8(0);
	Short.AddVecInt16(CVec3Dfp32(-10, 5, 0));
	m_spSC->m_lCalls.clear();
	EXPECT_EQ(MessageOf([&] { m_spClient->Net_OnMessage(Short); }), "Invalid message size. (Type 6, Size 11, Expected 17)");
	EXPECT_EQ(m_spSC->Count("Voice_Create3D"), 0);
}

// A game frame's record starts and stops an object's sounds as it is unpacked; a
// record of a class the client has no record of stops them as the copy is dropped.
TEST_F(ClientSound, UnpackedRecordsUpdateTheirObjectsSounds)
{
	MakeReady();
	SetListener(CVec3Dfp32(0, 0, 0));
	// A record for object 5 at (100, 0, 0) playing sound 7, as a new object's.
	auto Record = [&](int _iClass) {
		CWObject_CoreData S;
		S.m_iObject = 5;
		S.m_iClass = int16(_iClass);
		S.m_Pos.SetRow(3, CVec3Dfp32(100, 0, 0));
		S.m_iSound[0] = 7;
		CWObject_CoreData C;
		uint8 lBuf[CWO_CLIENTUPDATE_MAXSIZE];
		const int n = CWObject_CoreData_CreateClientUpdate(&S, 0, &C, lBuf, 0);
		std::vector<uint8> l = {5, 0};
		l.insert(l.end(), lBuf, lBuf + n);
		return l;
	};
	auto Unpack = [&](const std::vector<uint8>& _lRecord) {
		CWObjectUpdateBuffer Frame;
		Frame.Clear();
		ASSERT_TRUE(Frame.AddData(_lRecord.data(), int(_lRecord.size())));
		Frame.m_LastCmdID = 0x7FFF;
		m_spClient->Net_UnpackClientUpdate(&Frame, 0);
	};
	m_spSC->m_lCalls.clear();
	Unpack(Record(m_iClass));
	ASSERT_TRUE(m_spClient->ClientObject_Get(5));
	ASSERT_EQ(m_spSC->With("Voice_Create3D"),
		(std::vector<std::string> {"Voice_Create3D 102 " + Wave() + " pitch 1.00 vol 1.00 at 100.00 0.00 0.00 111"}));
	const int hVoice = m_spSC->m_NextHandle - 1;

	std::vector<uint8> lBad = Record(m_iClass);
	ASSERT_EQ(CWObject_Client::GetUpdatedClass(lBad.data() + 2, int(lBad.size()) - 2), m_iClass);
	lBad[4] = 0x7F; // the class index, right after the record's flags
	lBad[5] = 0;
	m_spSC->m_lCalls.clear();
	Unpack(lBad);
	EXPECT_EQ(m_spClient->ClientObject_Get(5), nullptr);
	EXPECT_EQ(m_spSC->With("Voice_Destroy"), (std::vector<std::string> {"Voice_Destroy " + std::to_string(hVoice)}));
}
