// The AI's speaking device: dialogue entries by type, the gap every AI keeps after
// the newest AI sound, the retry of a spotting shout, idle chatter, sounds played by
// resource, and the sound lists of the template keys.
#include "AITestSupport.h"

#include <climits>
#include <cmath>
#include <limits>

using namespace NAITest;

namespace
{
class AISoundWorld : public AIWorld
{
public:
	CAI_Device_Sound& Sound() { return m_spAI->m_DeviceSound; }
	CAI_ResourceHandler& Ring() { return m_pGame->m_Resources; }
	// The next tick: the game tick advances and every device is refreshed.
	void Tick()
	{
		SetTick(S()->m_GameTick + 1);
		RefreshDevices(m_spAI);
	}
	int Warnings(const std::string& _Text) const
	{
		int n = 0;
		for (const std::string& s : m_Con.m_lLines)
			if (s.find("WARNING") != std::string::npos && s.find(_Text) != std::string::npos)
				n++;
		return n;
	}
	int CountCalls(const std::string& _Prefix)
	{
		int n = 0;
		for (const std::string& s : S()->m_lCalls)
			if (s.compare(0, _Prefix.size(), _Prefix) == 0)
				n++;
		return n;
	}
};
} // namespace

TEST_F(AISoundWorld, TypesSpeakTheirDialogueAndStayBusy)
{
	struct SCase
	{
		int m_Type, m_Dialogue, m_Busy;
	};
	const SCase lCases[] = {{CAI_Device_Sound::IDLE, 60, 100}, {CAI_Device_Sound::DETECT, 61, 1},
		{CAI_Device_Sound::SPOT, 62, 50}, {CAI_Device_Sound::CHARGE, 66, 20},
		{CAI_Device_Sound::TAUNT_SHORT, 67, 20}, {CAI_Device_Sound::TAUNT_LONG, 68, 60}};
	for (const SCase& c : lCases)
	{
		// Far from any other sound.
		SetTick(1000 * (c.m_Type + 1));
		Sound().Free();
		m_pChar->m_lDialogues.clear();
		Sound().Play(c.m_Type, -1);
		ASSERT_EQ(m_pChar->m_lDialogues, std::vector<int>{c.m_Dialogue}) << c.m_Type;
		EXPECT_FALSE(Sound().IsAvailable()) << c.m_Type;
		EXPECT_EQ(Sound().m_BusyTicks, c.m_Busy) << c.m_Type;
		EXPECT_FALSE(Sound().GetControl(nullptr, nullptr));
		// Recorded in the shared ring.
		const CAI_SoundUsage Usage = Ring().GetSoundUsage(0);
		EXPECT_EQ(Usage.GetType(), c.m_Type);
		EXPECT_EQ(Usage.GetObjectIndex(), m_pChar->m_iObject);
		EXPECT_EQ(Usage.m_Tick, 1000 * (c.m_Type + 1));
	}

	// Busy for its ticks: taken through 50 resets, free at the 51st.
	SetTick(20000);
	Sound().Free();
	Sound().Play(CAI_Device_Sound::SPOT, -1);
	for (int i = 0; i < 50; i++)
	{
		Tick();
		EXPECT_FALSE(Sound().IsAvailable()) << i;
	}
	Tick();
	EXPECT_TRUE(Sound().IsAvailable());
	EXPECT_EQ(Sound().m_BusyTicks, 0);

	// Ticks of its own; a taken device and a type outside 0..5 say nothing.
	SetTick(30000);
	m_pChar->m_lDialogues.clear();
	Sound().Play(CAI_Device_Sound::CHARGE, 7);
	EXPECT_EQ(Sound().m_BusyTicks, 7);
	SetTick(40000);
	Sound().Play(CAI_Device_Sound::IDLE, -1);
	Sound().Free();
	Sound().Play(6, -1);
	Sound().Play(-1, -1);
	EXPECT_EQ(m_pChar->m_lDialogues, std::vector<int>{66});
	EXPECT_TRUE(Sound().IsAvailable());
}

TEST_F(AISoundWorld, GapAfterTheNewestSoundOfAnyAI)
{
	// An empty ring: never too soon.
	SetTick(5);
	for (int t = 0; t < CAI_Device_Sound::NUMTYPES; t++)
		EXPECT_FALSE(Sound().IsTooSoon(t)) << t;

	Ring().AddSoundUsage(CAI_Device_Sound::IDLE, 9, 100);
	struct SCase
	{
		int m_Type, m_Tick;
		bool m_bTooSoon;
	};
	const SCase lCases[] = {{CAI_Device_Sound::IDLE, 159, true}, {CAI_Device_Sound::IDLE, 160, false},
		{CAI_Device_Sound::TAUNT_LONG, 159, true}, {CAI_Device_Sound::TAUNT_LONG, 160, false},
		{CAI_Device_Sound::DETECT, 119, true}, {CAI_Device_Sound::DETECT, 120, false},
		{CAI_Device_Sound::SPOT, 119, true}, {CAI_Device_Sound::CHARGE, 100, true},
		{CAI_Device_Sound::TAUNT_SHORT, 120, false}};
	for (const SCase& c : lCases)
	{
		SetTick(c.m_Tick);
		EXPECT_EQ(Sound().IsTooSoon(c.m_Type), c.m_bTooSoon) << c.m_Type << " at " << c.m_Tick;
	}

	// A too-early sound of another type is simply not made.
	SetTick(110);
	Sound().Play(CAI_Device_Sound::DETECT, -1);
	EXPECT_TRUE(m_pChar->m_lDialogues.empty());
	EXPECT_TRUE(Sound().IsAvailable());
	EXPECT_EQ(Sound().m_PendingType, CAI_Device_Sound::NOTYPE);

	// Without the game object there is no gap.
	m_pGame->m_TargetName = "";
	SetTick(101);
	EXPECT_FALSE(Sound().IsTooSoon(CAI_Device_Sound::IDLE));
}

TEST_F(AISoundWorld, ASpotTooSoonWaitsAndCharges)
{
	// Another AI spoke at tick 100.
	Ring().AddSoundUsage(CAI_Device_Sound::IDLE, 9, 100);
	SetTick(110);
	RefreshDevices(m_spAI);
	Sound().Play(CAI_Device_Sound::SPOT, -1);
	EXPECT_TRUE(m_pChar->m_lDialogues.empty());
	// Free for the rest of this tick.
	EXPECT_TRUE(Sound().IsAvailable());
	EXPECT_EQ(Sound().m_PendingType, CAI_Device_Sound::CHARGE);

	// Taken for 30 ticks, then CHARGE.
	for (int i = 0; i < 30; i++)
	{
		Tick();
		EXPECT_FALSE(Sound().IsAvailable()) << i;
		EXPECT_TRUE(m_pChar->m_lDialogues.empty()) << i;
	}
	Tick();
	EXPECT_EQ(S()->m_GameTick, 141);
	EXPECT_EQ(m_pChar->m_lDialogues, std::vector<int>{66});
	EXPECT_EQ(Sound().m_PendingType, CAI_Device_Sound::NOTYPE);
	EXPECT_EQ(Sound().m_BusyTicks, 20);
	EXPECT_EQ(Ring().GetSoundUsage(0).GetType(), CAI_Device_Sound::CHARGE);
}

TEST_F(AISoundWorld, ChargeAfterTheRetryIsStillSubjectToTheGap)
{
	Ring().AddSoundUsage(CAI_Device_Sound::IDLE, 9, 100);
	SetTick(110);
	Sound().Play(CAI_Device_Sound::SPOT, -1);
	for (int i = 0; i < 30; i++)
		Tick();
	// Another AI shouted just before the retry.
	Ring().AddSoundUsage(CAI_Device_Sound::SPOT, 9, S()->m_GameTick);
	Tick();
	EXPECT_TRUE(m_pChar->m_lDialogues.empty());
	EXPECT_TRUE(Sound().IsAvailable());
}

TEST_F(AISoundWorld, PlayOnceMarksThePlayEvenWhenUnheard)
{
	Ring().AddSoundUsage(CAI_Device_Sound::IDLE, 9, 100);
	SetTick(105);
	EXPECT_TRUE(Sound().CanPlayOnce(CAI_Device_Sound::DETECT));
	Sound().PlayOnce(CAI_Device_Sound::DETECT);
	EXPECT_TRUE(m_pChar->m_lDialogues.empty());
	EXPECT_FALSE(Sound().CanPlayOnce(CAI_Device_Sound::DETECT));
	// Later, with the device free: still not again.
	SetTick(500);
	Sound().PlayOnce(CAI_Device_Sound::DETECT);
	EXPECT_TRUE(m_pChar->m_lDialogues.empty());
	// Cleared, it plays and is marked.
	Sound().SetPlayedOnce(CAI_Device_Sound::DETECT, false);
	Sound().PlayOnce(CAI_Device_Sound::DETECT);
	EXPECT_EQ(m_pChar->m_lDialogues, std::vector<int>{61});
	EXPECT_FALSE(Sound().CanPlayOnce(CAI_Device_Sound::DETECT));
	// The other types keep their own flags; a taken device marks nothing.
	EXPECT_TRUE(Sound().CanPlayOnce(CAI_Device_Sound::SPOT));
	Sound().PlayOnce(CAI_Device_Sound::SPOT);
	EXPECT_TRUE(Sound().CanPlayOnce(CAI_Device_Sound::SPOT));
	EXPECT_FALSE(Sound().CanPlayOnce(6));
}

TEST_F(AISoundWorld, IdleChatterCountsDown)
{
	SetTick(1000);
	// A fresh device only draws.
	EXPECT_EQ(Sound().m_RandomCountdown, -1);
	Sound().UseRandom(CAI_Device_Sound::IDLE, 3, 5);
	EXPECT_TRUE(m_pChar->m_lDialogues.empty());
	const int Countdown = Sound().m_RandomCountdown;
	EXPECT_GE(Countdown, 3);
	EXPECT_LE(Countdown, 5);
	// Counted down one per call while free, then spoken.
	for (int i = 0; i < Countdown; i++)
		Sound().UseRandom(CAI_Device_Sound::IDLE, 3, 5);
	EXPECT_EQ(Sound().m_RandomCountdown, 0);
	EXPECT_TRUE(m_pChar->m_lDialogues.empty());
	Sound().UseRandom(CAI_Device_Sound::IDLE, 3, 5);
	EXPECT_EQ(m_pChar->m_lDialogues, std::vector<int>{60});
	EXPECT_GE(Sound().m_RandomCountdown, 3);
	EXPECT_LE(Sound().m_RandomCountdown, 5);
	// Taken: no counting.
	const int Held = Sound().m_RandomCountdown;
	Sound().UseRandom(CAI_Device_Sound::IDLE, 3, 5);
	EXPECT_EQ(Sound().m_RandomCountdown, Held);
	// Run out on a taken device: it waits for the device at 0.
	Sound().m_RandomCountdown = 0;
	Sound().UseRandom(CAI_Device_Sound::IDLE, 3, 5);
	EXPECT_EQ(Sound().m_RandomCountdown, 0);
	EXPECT_EQ(m_pChar->m_lDialogues.size(), 1u);
	// A countdown beyond the new maximum is drawn again.
	Sound().m_RandomCountdown = 50;
	Sound().UseRandom(CAI_Device_Sound::IDLE, 10, 20);
	EXPECT_GE(Sound().m_RandomCountdown, 10);
	EXPECT_LE(Sound().m_RandomCountdown, 20);
}

TEST_F(AISoundWorld, PlayChanceOnThePeriod)
{
	struct SCase
	{
		int m_AITick;
		fp32 m_Chance;
		int m_Period;
		bool m_bPlays;
	};
	const SCase lCases[] = {{10, 1.5f, 5, true}, {11, 1.5f, 5, false}, {0, 1.5f, 1, true}, {10, 0.0f, 5, false},
		{10, 1.5f, 0, false}, {10, 1.5f, -5, false}};
	int Tick = 1000;
	for (const SCase& c : lCases)
	{
		Tick += 1000;
		SetTick(Tick);
		Sound().Free();
		m_pChar->m_lDialogues.clear();
		m_spAI->m_iAITick = c.m_AITick;
		Sound().PlayChance(CAI_Device_Sound::TAUNT_SHORT, c.m_Chance, c.m_Period);
		EXPECT_EQ(m_pChar->m_lDialogues.size(), c.m_bPlays ? 1u : 0u) << c.m_AITick << " " << c.m_Period;
	}
}

TEST(AISoundTicks, SecondsToTicks)
{
	const std::pair<fp32, int> lCases[] = {{1.0f, 20}, {2.5f, 50}, {0.0f, 0}, {0.02f, 0}, {0.03f, 1}, {-1.0f, 0},
		{3276.75f, 65535}, {std::numeric_limits<fp32>::quiet_NaN(), 0}, {1.0e30f, INT_MAX}, {-1.0e30f, 0}};
	for (const auto& c : lCases)
		EXPECT_EQ(CAI_Device_Sound::SecondsToTicks(c.first), c.second) << c.first;
	EXPECT_EQ(CAI_Device_Sound::GetDialogue(6), 0);
	EXPECT_EQ(CAI_Device_Sound::GetDefaultTicks(-1), 0);
}

TEST_F(AISoundWorld, SoundsByResource)
{
	m_pChar->Place(CVec3Dfp32(10.0f, 0.0f, 0.0f), 0.0f, 12.0f, 64.0f);
	const std::string At = " " + std::string(CVec3Dfp32(10.0f, 0.0f, 32.0f).GetString().Str());
	S()->m_lCalls.clear();

	// Played at the focus point without taking the device.
	Sound().PlayWave(5);
	EXPECT_EQ(S()->m_lCalls, std::vector<std::string>{"Sound 5" + At});
	EXPECT_TRUE(Sound().IsAvailable());

	Sound().UseWave(6, 2.0f);
	EXPECT_FALSE(Sound().IsAvailable());
	EXPECT_EQ(Sound().m_BusyTicks, 40);
	Sound().UseWave(7, 1.0f);
	Sound().UseWaveTicks(7, 3);
	EXPECT_EQ(CountCalls("Sound 7"), 0);
	// PlayWaveFor plays even on a taken device and only raises the busy time.
	Sound().PlayWaveFor(8, 1.0f);
	EXPECT_EQ(Sound().m_BusyTicks, 40);
	Sound().PlayWaveFor(8, 3.0f);
	EXPECT_EQ(Sound().m_BusyTicks, 60);
	EXPECT_EQ(CountCalls("Sound 8"), 2);

	Sound().Free();
	Sound().PlayWaveFor(9, -1.0f);
	EXPECT_TRUE(Sound().IsAvailable());
	Sound().UseWaveTicks(9, 3);
	EXPECT_FALSE(Sound().IsAvailable());
	EXPECT_EQ(Sound().m_BusyTicks, 3);

	// By name: the map's sound resource of that name.
	const int iBang = m_spMapData->GetResourceIndex_Sound("Bang");
	ASSERT_GT(iBang, 0);
	Sound().Free();
	S()->m_lCalls.clear();
	Sound().UseWave(CStr("Bang"), 1.0f);
	EXPECT_EQ(S()->m_lCalls, std::vector<std::string>{"Sound " + std::to_string(iBang) + At});
	EXPECT_EQ(Sound().m_BusyTicks, 20);
	Sound().UseWave(CStr("Bang"), 1.0f);
	EXPECT_EQ(S()->m_lCalls.size(), 1u);
}

TEST_F(AISoundWorld, SoundListsFromKeys)
{
	const int iSnd = m_spMapData->GetResourceIndex_Sound("snd");
	ASSERT_GT(iSnd, 0);
	Sound().AddSoundFromKey(Key("*AI_SOUND_SPOT \"snd:2.5\"\n"));
	ASSERT_EQ(Sound().m_llSounds[CAI_Device_Sound::SPOT].Len(), 1);
	const CAI_Device_Sound::CSound& s = Sound().m_llSounds[CAI_Device_Sound::SPOT][0];
	EXPECT_EQ(s.m_Type, CAI_Device_Sound::SPOT);
	EXPECT_EQ(s.m_iSound, iSnd);
	EXPECT_EQ(s.m_Ticks, 50);

	// One second without a length; the type found at the start of the rest.
	Sound().AddSoundFromKey(Key("*AI_SOUND_IDLE \"snd\"\n"));
	Sound().AddSoundFromKey(Key("*AI_SOUND_TAUNT_LONG \"snd:0\"\n"));
	Sound().AddSoundFromKey(Key("*AI_SOUND_CHARGE_2 \"snd:1.5\"\n"));
	ASSERT_EQ(Sound().m_llSounds[CAI_Device_Sound::IDLE].Len(), 1);
	EXPECT_EQ(Sound().m_llSounds[CAI_Device_Sound::IDLE][0].m_Ticks, 20);
	ASSERT_EQ(Sound().m_llSounds[CAI_Device_Sound::TAUNT_LONG].Len(), 1);
	EXPECT_EQ(Sound().m_llSounds[CAI_Device_Sound::TAUNT_LONG][0].m_Ticks, 0);
	ASSERT_EQ(Sound().m_llSounds[CAI_Device_Sound::CHARGE].Len(), 1);
	EXPECT_EQ(Sound().m_llSounds[CAI_Device_Sound::CHARGE][0].m_Ticks, 30);

	// Ignored: no type, a name too short, no value, nothing.
	Sound().AddSoundFromKey(Key("*AI_SOUND_WHISTLE \"snd\"\n"));
	Sound().AddSoundFromKey(Key("*AI_SOUND_ \"snd\"\n"));
	Sound().AddSoundFromKey(Key("*AI_SOUND_DETECT \"\"\n"));
	Sound().AddSoundFromKey(nullptr);
	int nSounds = 0;
	for (const TList_Vector<CAI_Device_Sound::CSound>& l : Sound().m_llSounds)
		nSounds += l.Len();
	EXPECT_EQ(nSounds, 4);
}

TEST_F(AISoundWorld, SoundListLimits)
{
	const int SPOT = CAI_Device_Sound::SPOT;
	Sound().AddSound(5, SPOT, 3276.75f); // 65535 ticks
	Sound().AddSound(32767, SPOT, 1.0f);
	Sound().AddSound(0, SPOT, 1.0f);
	ASSERT_EQ(Sound().m_llSounds[SPOT].Len(), 3);
	EXPECT_EQ(Sound().m_llSounds[SPOT][0].m_Ticks, 65535);
	EXPECT_EQ(Sound().m_llSounds[SPOT][1].m_iSound, 32767);
	EXPECT_EQ(Warnings("CAI_Device_Sound::AddSound"), 0);

	// What does not fit an element is refused with a warning.
	Sound().AddSound(5, SPOT, 3276.8f); // 65536 ticks
	Sound().AddSound(32768, SPOT, 1.0f);
	Sound().AddSound(-1, SPOT, 1.0f);
	EXPECT_EQ(Sound().m_llSounds[SPOT].Len(), 3);
	EXPECT_EQ(Warnings("CAI_Device_Sound::AddSound"), 3);
	// A type outside 0..5 is nothing.
	Sound().AddSound(5, 6, 1.0f);
	Sound().AddSound(5, -1, 1.0f);

	// Removal takes every element of that index from that type's list.
	Sound().AddSound(5, SPOT, 2.0f);
	Sound().AddSound(5, CAI_Device_Sound::IDLE, 2.0f);
	Sound().RemoveSound(5, SPOT);
	ASSERT_EQ(Sound().m_llSounds[SPOT].Len(), 2);
	EXPECT_EQ(Sound().m_llSounds[SPOT][0].m_iSound, 32767);
	EXPECT_EQ(Sound().m_llSounds[SPOT][1].m_iSound, 0);
	EXPECT_EQ(Sound().m_llSounds[CAI_Device_Sound::IDLE].Len(), 1);

	Sound().ClearSounds(SPOT);
	EXPECT_EQ(Sound().m_llSounds[SPOT].Len(), 0);
	EXPECT_EQ(Sound().m_llSounds[CAI_Device_Sound::IDLE].Len(), 1);
	Sound().ClearSounds(7);
	EXPECT_EQ(Sound().m_llSounds[CAI_Device_Sound::IDLE].Len(), 1);
	Sound().ClearSounds(-1);
	EXPECT_EQ(Sound().m_llSounds[CAI_Device_Sound::IDLE].Len(), 0);
}
