// The AI devices but the sound device: one request per channel and tick, locks, what
// each channel hands to the control handler, and what carries over between ticks.
#include "AITestSupport.h"

using namespace NAITest;

namespace
{
// Tick() in this fixture only refreshes the devices and leaves the game tick alone, so a test that
// depends on the game tick calls SetTick first.
class AIDeviceWorld : public AIWorld
{
public:
	CAI_Core& Ai() { return *m_spAI; }
	void Tick() { RefreshDevices(m_spAI); }
	// Counts over the whole console log so far, so a test that expects one new warning compares
	// the count before and after the call.
	int Warnings(const std::string& _Text) const
	{
		int n = 0;
		for (const std::string& s : m_Con.m_lLines)
			if (s.find("WARNING") != std::string::npos && s.find(_Text) != std::string::npos)
				n++;
		return n;
	}
};

// A value no device is expected to hand out. An output that still equals it after GetControl was
// not written, which tells "left alone" apart from "set to zero".
const CVec3Dfp32 MARK(-7.0f, -7.0f, -7.0f);
} // namespace

TEST_F(AIDeviceWorld, BaseDevice)
{
	// The base behaviour is tried on the jump device. Its own Use() takes no argument and hides
	// the base's, hence the qualified CAI_Device::Use calls.
	CAI_Device_Jump& d = Ai().m_DeviceJump;
	Tick();
	EXPECT_TRUE(d.IsAvailable());
	EXPECT_FALSE(d.GetControl(nullptr, nullptr));
	// A lock takes the device without a request.
	EXPECT_FALSE(d.CAI_Device::Use(false));
	EXPECT_FALSE(d.IsAvailable());
	EXPECT_FALSE(d.GetControl(nullptr, nullptr));
	// Free drops the lock within the same tick, so the real request after it can take the device.
	d.Free();
	EXPECT_TRUE(d.IsAvailable());
	EXPECT_TRUE(d.CAI_Device::Use(true));
	EXPECT_TRUE(d.GetControl(nullptr, nullptr));
	// A refresh clears both the taken state and the request.
	Tick();
	EXPECT_TRUE(d.IsAvailable());
	EXPECT_FALSE(d.GetControl(nullptr, nullptr));
}

TEST_F(AIDeviceWorld, TwoMovesInATickTheFirstWins)
{
	CAI_Device_Move& Move = Ai().m_DeviceMove;
	Tick();
	Move.Use(1.0f, 2.0f, 0.0f, 3);
	// Refused as a whole: neither its vector nor its flags mix with the first request.
	Move.Use(5.0f, 5.0f, 5.0f, 1);
	int Flags = -1;
	CVec3Dfp32 v = MARK;
	EXPECT_TRUE(Move.GetControl(&Flags, &v));
	EXPECT_EQ(Flags, 3);
	EXPECT_EQ(v.x, 1.0f);
	EXPECT_EQ(v.y, 2.0f);
	EXPECT_EQ(v.z, 0.0f);
	// Flags are replaced only while nobody moves.
	Move.SetMoveFlags(9);
	EXPECT_EQ(Move.GetMoveFlags(), 3);
	Tick();
	Move.SetMoveFlags(9);
	EXPECT_EQ(Move.GetMoveFlags(), 9);
	EXPECT_TRUE(Move.IsAvailable());
}

TEST_F(AIDeviceWorld, NoMoveRequestStillStopsTheCharacter)
{
	CAI_Device_Move& Move = Ai().m_DeviceMove;
	// Left pending on purpose, to show that the refresh drops it and does not repeat the move.
	Move.Use(4.0f, 4.0f, 4.0f, 2);
	Tick();
	int Flags = -1;
	CVec3Dfp32 v = MARK;
	// Unlike the base device, the move device answers true without a request and writes zeros, so
	// the control handler gets a zero move. Both outputs may be null.
	EXPECT_TRUE(Move.GetControl(&Flags, &v));
	EXPECT_EQ(Flags, 0);
	EXPECT_EQ(v.x, 0.0f);
	EXPECT_EQ(v.y, 0.0f);
	EXPECT_EQ(v.z, 0.0f);
	EXPECT_TRUE(Move.GetControl(nullptr, nullptr));
}

TEST_F(AIDeviceWorld, MeleeLocksLookAndMove)
{
	Tick();
	// Melee has to come first: it locks look and move, so the two requests after it find their
	// devices taken.
	Ai().m_DeviceMelee.Use(7, 2);
	Ai().m_DeviceLook.Use(0.0f, 0.1f, 0.1f);
	Ai().m_DeviceMove.Use(3.0f, 0.0f, 0.0f, 1);
	// A second melee request is refused too.
	Ai().m_DeviceMelee.Use(8, 9);

	int Value = -1;
	CVec3Dfp32 v = MARK;
	EXPECT_TRUE(Ai().m_DeviceMelee.GetControl(&Value, &v));
	EXPECT_EQ(Value, 7);
	// The second argument of Use travels in the x component.
	EXPECT_EQ(v.x, 2.0f);

	v = MARK;
	// A locked look device answers false but still writes its output: the "no position" value, not
	// the old one.
	EXPECT_FALSE(Ai().m_DeviceLook.GetControl(nullptr, &v));
	EXPECT_TRUE(IsNoPos(v));
	Value = -1;
	v = MARK;
	// A locked move device answers as an idle one does, true with zeros, so the 3.0 asked for
	// above never gets through.
	EXPECT_TRUE(Ai().m_DeviceMove.GetControl(&Value, &v));
	EXPECT_EQ(Value, 0);
	EXPECT_EQ(v.x, 0.0f);
	EXPECT_EQ(v.y, 0.0f);
	EXPECT_EQ(v.z, 0.0f);

	// The next tick everything is free again.
	Tick();
	EXPECT_TRUE(Ai().m_DeviceLook.IsAvailable());
	EXPECT_TRUE(Ai().m_DeviceMove.IsAvailable());
	// Without a request melee answers false, yet it overwrites both outputs with 0.
	EXPECT_FALSE(Ai().m_DeviceMelee.GetControl(&Value, &v));
	EXPECT_EQ(Value, 0);
	EXPECT_EQ(v.x, 0.0f);
}

TEST_F(AIDeviceWorld, LookChangeAndTarget)
{
	CAI_Device_Look& Look = Ai().m_DeviceLook;
	// The starting look of 0.25 matters below, where the look target is absolute and not a change.
	m_pChar->Place(CVec3Dfp32(0, 0, 0), 0.25f);
	Tick();
	EXPECT_TRUE(IsNoPos(*Look.GetLookTarget()));
	Look.Use(0.0f, 0.1f, 0.2f);
	CVec3Dfp32 v = MARK;
	// GetControl hands out the change as requested, while GetLookTarget gives the character's look
	// plus that change: 0.25 + 0.2 = 0.45 in z.
	EXPECT_TRUE(Look.GetControl(nullptr, &v));
	EXPECT_FLOAT_EQ(v.y, 0.1f);
	EXPECT_FLOAT_EQ(v.z, 0.2f);
	EXPECT_EQ(Look.GetLookTarget()->x, 0.0f);
	EXPECT_NEAR(Look.GetLookTarget()->y, 0.1f, 1.0e-5f);
	EXPECT_NEAR(Look.GetLookTarget()->z, 0.45f, 1.0e-5f);
	Tick();
	v = MARK;
	EXPECT_FALSE(Look.GetControl(nullptr, &v));
	EXPECT_TRUE(IsNoPos(v));
	EXPECT_TRUE(IsNoPos(*Look.GetLookTarget()));
}

TEST_F(AIDeviceWorld, TurnWaitsAfterADelayedTurn)
{
	CAI_Device_Turn& Turn = Ai().m_DeviceTurn;
	// The turn device measures its wait in game ticks, so here the game tick is set as well as the
	// devices refreshed.
	SetTick(10);
	Tick();
	Turn.Use(3, true);
	CVec3Dfp32 v = MARK;
	EXPECT_TRUE(Turn.GetControl(nullptr, &v));
	EXPECT_EQ(v.x, 0.0f);
	EXPECT_EQ(v.y, 0.0f);
	EXPECT_EQ(v.z, 3.0f);

	// Allowed again from tick 15.
	const std::pair<int, bool> lTicks[] = {{11, false}, {14, false}, {15, true}};
	// The delayed turn at tick 10 blocks the next 4 ticks: 11 and 14 are refused and 15 passes. A
	// refused turn writes 0 to z and does not leave the mark.
	for (const auto& c : lTicks)
	{
		SetTick(c.first);
		Tick();
		Turn.Use(4, false);
		v = MARK;
		EXPECT_EQ(Turn.GetControl(nullptr, &v), c.second) << c.first;
		EXPECT_EQ(v.z, c.second ? 4.0f : 0.0f) << c.first;
	}
	// Without a delay there is no wait.
	SetTick(16);
	Tick();
	Turn.Use(5, false);
	EXPECT_TRUE(Turn.GetControl(nullptr, nullptr));

	// Without a server nothing turns.
	CAI_Core Loose;
	// A core built by itself has no server to read the tick from, so the request is dropped and
	// the device stays free.
	Loose.m_DeviceTurn.Use(2, false);
	EXPECT_TRUE(Loose.m_DeviceTurn.IsAvailable());
}

TEST_F(AIDeviceWorld, JumpIsTakenEvenWhenTaken)
{
	// Jump's own Use() does not ask whether the device is taken: the base lock leaves no request,
	// and Use() then still sets m_bJump. The refresh clears it.
	CAI_Device_Jump& Jump = Ai().m_DeviceJump;
	Tick();
	Jump.CAI_Device::Use(false);
	EXPECT_FALSE(Jump.GetControl(nullptr, nullptr));
	Jump.Use();
	EXPECT_EQ(Jump.m_bJump, 1);
	Tick();
	EXPECT_EQ(Jump.m_bJump, 0);
	EXPECT_FALSE(Jump.GetControl(nullptr, nullptr));
}

TEST_F(AIDeviceWorld, ItemModes)
{
	CAI_Device_Item& Item = Ai().m_DeviceItem;
	struct SCase
	{
		int m_Mode, m_Param;
		bool m_bTaken;
		int m_StoredMode;
		fp32 m_Out; // MARK.x: not written
	};
	// Mode 4 needs a parameter: with -1 it is stored as mode 2, while 0 is a valid parameter and
	// is handed out in x. Mode 0 is no request and leaves the device free. The other modes leave
	// the vector unwritten, even when given a parameter.
	const SCase lCases[] = {
		{4, -1, true, 2, MARK.x},
		{4, 17, true, 4, 17.0f},
		{4, 0, true, 4, 0.0f},
		{0, 5, false, 0, MARK.x},
		{3, 5, true, 3, MARK.x},
		{1, -1, true, 1, MARK.x},
	};
	for (const SCase& c : lCases)
	{
		Tick();
		Item.Use(c.m_Mode, c.m_Param);
		int Mode = -1;
		CVec3Dfp32 v = MARK;
		EXPECT_EQ(Item.GetControl(&Mode, &v), c.m_bTaken) << c.m_Mode << "," << c.m_Param;
		EXPECT_EQ(Mode, c.m_StoredMode) << c.m_Mode << "," << c.m_Param;
		EXPECT_EQ(v.x, c.m_Out) << c.m_Mode << "," << c.m_Param;
	}
	// Taken: a second request is refused.
	Tick();
	Item.Use(3, 0);
	Item.Use(5, 0);
	int Mode = -1;
	Item.GetControl(&Mode, nullptr);
	EXPECT_EQ(Mode, 3);
}

TEST_F(AIDeviceWorld, ItemHoldAndDelay)
{
	// Weapon and item are two devices of the same class, so holds and delays are tested on one of
	// them.
	CAI_Device_Item& Weapon = Ai().m_DeviceWeapon;
	Tick();
	// Hold requests mode 1 at once and again after each of the next 2 refreshes, 3 ticks in all.
	Weapon.Hold(2);
	int Mode = -1;
	EXPECT_TRUE(Weapon.GetControl(&Mode, nullptr));
	EXPECT_EQ(Mode, 1);
	// Held two more ticks, then released.
	for (int i = 0; i < 2; i++)
	{
		Tick();
		// Refused, because the refresh has already renewed the hold and taken the device.
		Weapon.Use(3, -1);
		EXPECT_TRUE(Weapon.GetControl(&Mode, nullptr)) << i;
		EXPECT_EQ(Mode, 1) << i;
	}
	Tick();
	EXPECT_TRUE(Weapon.IsAvailable());
	EXPECT_FALSE(Weapon.GetControl(&Mode, nullptr));
	EXPECT_EQ(Mode, 0);

	// A delayed request takes the device at once and is made when the delay runs out.
	Weapon.UseDelayed(3, 4, 11);
	EXPECT_FALSE(Weapon.IsAvailable());
	for (int i = 0; i < 2; i++)
	{
		Tick();
		Weapon.Use(2, -1);
		EXPECT_FALSE(Weapon.IsAvailable()) << i;
		Weapon.GetControl(&Mode, nullptr);
		EXPECT_EQ(Mode, 0) << i;
	}
	// The third refresh uses up the delay of 3 and makes the stored request, mode 4 with parameter
	// 11. It then lasts one tick like any other.
	Tick();
	CVec3Dfp32 v = MARK;
	EXPECT_TRUE(Weapon.GetControl(&Mode, &v));
	EXPECT_EQ(Mode, 4);
	EXPECT_EQ(v.x, 11.0f);
	Tick();
	EXPECT_TRUE(Weapon.IsAvailable());

	// Without a delay: at once.
	Weapon.UseDelayed(0, 3, -1);
	EXPECT_TRUE(Weapon.GetControl(&Mode, nullptr));
	EXPECT_EQ(Mode, 3);
}

TEST_F(AIDeviceWorld, HeldStanceIsRequestedEveryTick)
{
	CAI_Device_Stance& Stance = Ai().m_DeviceStance;
	Tick();
	Stance.Use(CAI_Device_Stance::STANCE_HOSTILE, true);
	int Value = -1;
	for (int i = 0; i < 3; i++)
	{
		// A refresh would drop a plain stance request; the held one is made anew each time.
		Tick();
		EXPECT_TRUE(Stance.GetControl(&Value, nullptr)) << i;
		EXPECT_EQ(Value, 14) << i;
	}
	// While held, another request still gets through and replaces it.
	Stance.Use(CAI_Device_Stance::STANCE_WARY, false);
	EXPECT_TRUE(Stance.GetControl(&Value, nullptr));
	EXPECT_EQ(Value, 1);
	// The replacing request was not held, and it ended the hold too: after this refresh neither
	// stance comes back.
	Tick();
	EXPECT_FALSE(Stance.GetControl(&Value, nullptr));
	EXPECT_EQ(Value, 0);
	// Not held and taken: refused.
	Stance.Use(CAI_Device_Stance::STANCE_WARY, false);
	Stance.Use(CAI_Device_Stance::STANCE_CROUCH, false);
	Stance.GetControl(&Value, nullptr);
	EXPECT_EQ(Value, 1);
	// SetStance changes nothing.
	Stance.SetStance(14);
	Stance.GetControl(&Value, nullptr);
	EXPECT_EQ(Value, 1);
}

TEST(AIDeviceStance, StanceNames)
{
	// Case does not matter but the whole name must match, so "WARY1" is unknown. Unknown and empty
	// names give 0, the same as DEFAULT.
	const std::pair<const char*, int> lCases[] = {{"DEFAULT", 0}, {"wary", 1}, {"Hostile", 14}, {"crouch", -1},
		{"CROUCH", -1}, {"run", 0}, {"", 0}, {"WARY1", 0}};
	for (const auto& c : lCases)
		EXPECT_EQ(CAI_Device_Stance::StrToStance(c.first), c.second) << c.first;
}

TEST_F(AIDeviceWorld, AnimationStaysBusyForTheAnswer)
{
	CAI_Device_Animation& Anim = Ai().m_DeviceAnimation;
	Tick();
	EXPECT_TRUE(Anim.IsAvailable()); // never started
	// The test character answers an animation request with this many ticks, and the device adds
	// the second argument of Use to it.
	m_pChar->m_AnimTicks = 10;
	Anim.Use(33, 5, true, false);
	ASSERT_EQ(m_pChar->m_lAnimations.size(), 1u);
	EXPECT_EQ(m_pChar->m_lAnimations[0], std::make_pair(33, 1));
	EXPECT_FALSE(Anim.IsAvailable());
	// Use sends the animation straight to the character, so there is nothing left for the control
	// handler.
	EXPECT_FALSE(Anim.GetControl(nullptr, nullptr));
	// 10 + 5 ticks busy, then free.
	for (int i = 0; i < 15; i++)
	{
		Tick();
		EXPECT_FALSE(Anim.IsAvailable()) << i;
		// Not forced: nothing while busy.
		Anim.Use(34, 0, false, false);
	}
	EXPECT_EQ(m_pChar->m_lAnimations.size(), 1u);
	Tick();
	EXPECT_TRUE(Anim.IsAvailable());

	// Forced while busy; the flag clear gives param1 0.
	Anim.Use(40, 0, false, false);
	Anim.Use(41, 2, false, true);
	// Three were sent in all: 33, 40 and the forced 41. The unforced 34 never reached the
	// character.
	ASSERT_EQ(m_pChar->m_lAnimations.size(), 3u);
	EXPECT_EQ(m_pChar->m_lAnimations[2], std::make_pair(41, 0));
	EXPECT_EQ(Anim.m_iAnim, 41);
	// Below 1 frees the device and sends nothing.
	Anim.Use(0, 0, false, false);
	EXPECT_TRUE(Anim.IsAvailable());
	EXPECT_EQ(m_pChar->m_lAnimations.size(), 3u);
	Anim.Use(45, 0, false, false);
	Anim.Stop();
	EXPECT_TRUE(Anim.IsAvailable());
}

TEST_F(AIDeviceWorld, IdleAnimation)
{
	CAI_Device_Animation& Anim = Ai().m_DeviceAnimation;
	const std::pair<int, bool> lTypes[] = {{0, true}, {1, true}, {2, false}, {3, true}, {4, false}, {-1, false}};
	for (const auto& c : lTypes)
	{
		m_pChar->m_lAnimations.clear();
		// The previous type may have left the device busy, and an unforced idle would then be
		// refused whatever its type.
		Anim.Free();
		Anim.PlayIdle(c.first, 0, false);
		if (c.second)
		{
			ASSERT_EQ(m_pChar->m_lAnimations.size(), 1u) << c.first;
			EXPECT_EQ(m_pChar->m_lAnimations[0], std::make_pair(246, 0)) << c.first;
		}
		else
			EXPECT_TRUE(m_pChar->m_lAnimations.empty()) << c.first;
	}
	// Not forced on a busy device: nothing.
	m_pChar->m_lAnimations.clear();
	Anim.PlayIdle(0, 0, false);
	Anim.PlayIdle(0, 0, false);
	EXPECT_EQ(m_pChar->m_lAnimations.size(), 1u);
	Anim.PlayIdle(1, 0, true);
	EXPECT_EQ(m_pChar->m_lAnimations.size(), 2u);
}

TEST_F(AIDeviceWorld, RangedAndControlMode)
{
	Tick();
	Ai().m_DeviceRanged.Use(5);
	Ai().m_DeviceRanged.Use(6);
	int Value = -1;
	EXPECT_TRUE(Ai().m_DeviceRanged.GetControl(&Value, nullptr));
	EXPECT_EQ(Value, 5);

	CAI_Device_ControlMode& Mode = Ai().m_DeviceControlMode;
	CVec3Dfp32 v = MARK;
	// Like move, this device answers true without a request, with mode 0 and parameter 0, and that
	// does not take it.
	EXPECT_TRUE(Mode.GetControl(&Value, &v));
	EXPECT_EQ(Value, 0);
	EXPECT_EQ(v.x, 0.0f);
	Mode.Use(3, 300);
	EXPECT_TRUE(Mode.GetControl(&Value, &v));
	EXPECT_EQ(Value, 3);
	EXPECT_EQ(v.x, 300.0f);

	// Values that do not fit are refused, with a warning.
	const std::pair<int, int> lRefused[] = {{128, 0}, {-129, 0}, {1, 32768}, {1, -32769}};
	for (const auto& c : lRefused)
	{
		// Each pair must start on a free device, so that a refusal can only come from the value.
		// The pairs lie one step outside -128..127 for the mode and -32768..32767 for the
		// parameter.
		Tick();
		const int nBefore = Warnings("CAI_Device_ControlMode");
		Mode.Use(c.first, c.second);
		EXPECT_TRUE(Mode.IsAvailable()) << c.first << "," << c.second;
		EXPECT_EQ(Warnings("CAI_Device_ControlMode"), nBefore + 1);
	}
	Tick();
	Mode.Use(-128, -32768);
	EXPECT_TRUE(Mode.GetControl(&Value, &v));
	EXPECT_EQ(Value, -128);
	EXPECT_EQ(v.x, -32768.0f);
	// A lock answers zeros.
	Tick();
	Mode.CAI_Device::Use(false);
	EXPECT_TRUE(Mode.GetControl(&Value, &v));
	EXPECT_EQ(Value, 0);
	EXPECT_EQ(v.x, 0.0f);
}

TEST_F(AIDeviceWorld, ChannelOrder)
{
	// The index in m_lpDevices is the channel number, so this order is fixed. The list must have
	// NUMDEVICES entries, because the loop reads it up to that bound.
	CAI_Device* const lpExpected[] = {&Ai().m_DeviceLook, &Ai().m_DeviceTurn, &Ai().m_DeviceMove,
		&Ai().m_DeviceJump, &Ai().m_DeviceSound, &Ai().m_DeviceWeapon, &Ai().m_DeviceItem, &Ai().m_DeviceStance,
		&Ai().m_DeviceAnimation, &Ai().m_DeviceMelee, &Ai().m_DeviceRanged, &Ai().m_DeviceControlMode};
	for (int i = 0; i < CAI_Core::NUMDEVICES; i++)
	{
		EXPECT_EQ(Ai().m_lpDevices[i], lpExpected[i]) << i;
		// Each device must point back to the core that owns it.
		EXPECT_EQ(Ai().m_lpDevices[i]->GetAI(), m_spAI.Get()) << i;
	}
}
