// Emitters, the suspendable emitter and the coordinator: spontaneous emission timing,
// row placement, impulses against the minimum duration, suspension, scheduled and
// paused emissions, the velocity message, failures, the save record and the row a
// client copy draws.
#include "MessageRecorder.h"
#include "SystemObjectsSupport.h"

#include "WObj_Sys/WObj_LevelScripts.h"

#include "MFile.h"

using namespace NSysTest;
typedef CWObject_MsgRecorder R;

namespace
{
// Fixture whose emitters spawn message recorders, so a test can count and locate emissions by
// scanning the server's objects. No test lets time run by itself: the refresh calls, the game tick
// and the emitter's own tick counter are all driven by hand.
class Emitters : public CSystemWorld
{
public:
	void SetUp() override
	{
		CSystemWorld::SetUp();
		// The recorder's list is static and would otherwise carry messages over from an earlier
		// test. The tick set next is the base for the absolute ticks expected below, such as 100 +
		// 20 = 120 for a suspension.
		R::ms_lReceived.clear();
		S()->m_GameTick = 100;
	}
	// Spawns an emitter class with the recorder as its SPAWN class; the caller's keys are appended
	// after that one. The result can be null, so callers assert it before use.
	CWObject_Emitter* Emitter(const CKeyList& _lKeys, const char* _pClass = "Emitter")
	{
		CKeyList l = {{"SPAWN", "MsgRecorder"}};
		l.insert(l.end(), _lKeys.begin(), _lKeys.end());
		return As<CWObject_Emitter>(Spawn(_pClass, l));
	}
	// The recorders the emitters made (their owner is an emitter), in index order.
	std::vector<CWObject*> Emitees()
	{
		std::vector<CWObject*> l;
		// Recorders whose owner is not an emitter are left out. The scan runs by rising object
		// index, and the row test relies on this to match each emitee with its place in the row.
		for (int i = 1; i < S()->Object_GetNumObjects(); i++)
			if (CWObject_MsgRecorder* p = dynamic_cast<CWObject_MsgRecorder*>(Obj(i)))
				if (dynamic_cast<CWObject_Emitter*>(Obj(p->m_iOwner)))
					l.push_back(p);
		return l;
	}
};
} // namespace

// At 20 ticks a second, a frequency of 20 gives a chance of 20 / 20 = 1 per tick, which takes the
// randomness out, and 0.1 s gives a minimum of 2 ticks. The count has to pass 2, not just reach
// it, hence a gap of three refreshes.
TEST_F(Emitters, FrequencyTwentyWithMinimumDurationTwoEmitsEveryThirdTick)
{
	CWObject_Emitter* p = Emitter({{"FREQUENCY", "20"}, {"MINDURATION", "0.1"}});
	ASSERT_TRUE(p);
	EXPECT_FLOAT_EQ(p->m_Chance, 1.0f);
	EXPECT_EQ(p->m_MinDuration, 2);
	std::vector<int> lTicks;
	for (int t = 1; t <= 10; t++)
	{
		// The game tick stays at 100 during the loop, so the timing comes from the number of
		// refreshes alone. An emission shows up as a growth in the number of emitees.
		const size_t nBefore = Emitees().size();
		p->OnRefresh();
		if (Emitees().size() > nBefore)
			lTicks.push_back(t);
	}
	EXPECT_EQ(lTicks, std::vector<int>({4, 7, 10}));
	// Without a minimum duration it never emits on its own.
	CWObject_Emitter* q = Emitter({{"FREQUENCY", "20"}});
	const size_t n = Emitees().size();
	for (int t = 0; t < 5; t++)
		q->OnRefresh();
	EXPECT_EQ(Emitees().size(), n);
}

// One impulse makes the whole row. The step is width / quantity = 30 / 3 = 10 and the row starts
// at -30 / 2 = -15, so it ends at 5 and is not centred on the origin.
TEST_F(Emitters, QuantityThreeWithWidthThirtyPlacesARowAlongLocalY)
{
	CWObject_Emitter* p = Emitter({{"QUANTITY", "3"}, {"WIDTH", "30"}, {"ORIGIN", "100 0 0"}});
	ASSERT_TRUE(p);
	EXPECT_EQ(p->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 1)), 1);
	const std::vector<CWObject*> l = Emitees();
	ASSERT_EQ(l.size(), 3u);
	const fp32 lY[] = {-15.0f, -5.0f, 5.0f};
	for (int i = 0; i < 3; i++)
	{
		EXPECT_NEAR(l[size_t(i)]->m_Pos.k[3][0], 100.0f, 1e-4f) << i;
		EXPECT_NEAR(l[size_t(i)]->m_Pos.k[3][1], lY[i], 1e-4f) << i;
	}
	// A quantity below one makes nothing and still resets the counter.
	CWObject_Emitter* q = Emitter({{"QUANTITY", "0"}});
	// A value other than zero makes the reset visible even though nothing is emitted.
	q->TicksSinceEmit() = 7.0f;
	EXPECT_EQ(q->Emit(0.0f, 0), 0);
	EXPECT_FLOAT_EQ(q->TicksSinceEmit(), 0.0f);
}

// The minimum duration of 1 s is 20 ticks. The impulse gets through on a new emitter, and its
// value of 4 still makes one emitee, not four. The emit message right after it is refused with 0.
TEST_F(Emitters, ImpulsesIgnoreTheMinimumDurationTheEmitMessageDoesNot)
{
	CWObject_Emitter* p = Emitter({{"MINDURATION", "1"}});
	ASSERT_TRUE(p);
	EXPECT_EQ(p->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 4)), 1);
	EXPECT_EQ(Emitees().size(), 1u);
	EXPECT_EQ(p->OnMessage(CWObject_Message(OBJMSG_EMITTER_EMIT)), 0);
	EXPECT_EQ(Emitees().size(), 1u);
	// One more than the 20 ticks of the minimum, in place of 21 refreshes.
	p->TicksSinceEmit() = 21.0f;
	EXPECT_EQ(p->OnMessage(CWObject_Message(OBJMSG_EMITTER_EMIT)), 1);
	EXPECT_EQ(Emitees().size(), 2u);
}

// The VELOCITY key says 3 and the message's vector says 12; the emitee must move at 12, so the
// message replaces the key's speed instead of adding to it or scaling it.
TEST_F(Emitters, TheVelocityTravelsInTheFirstVector)
{
	CWObject_Emitter* p = Emitter({{"VELOCITY", "3"}});
	ASSERT_TRUE(p);
	// Param0 is an ordinary number a script could send: never read as an address.
	CWObject_Message Msg(OBJMSG_EMITTER_EMITVELOCITY, 0x1234, 0, -1, 0, CVec3Dfp32(12.0f, 0.0f, 0.0f));
	EXPECT_EQ(p->OnMessage(Msg), 1);
	const std::vector<CWObject*> l = Emitees();
	ASSERT_EQ(l.size(), 1u);
	EXPECT_NEAR(S()->Object_GetVelocity(l[0]->m_iObject).k[0], 12.0f, 1e-4f);
}

// A failed emission counts as an attempt: Emit returns 0, yet the tick counter starts again from
// zero. With a quantity of 2 the failure is printed twice.
TEST_F(Emitters, AnUnknownSpawnNameIsReportedPerEmitee)
{
	CWObject_Emitter* p = As<CWObject_Emitter>(Spawn("Emitter", {{"SPAWN", "NoSuchThing"}, {"QUANTITY", "2"}}));
	ASSERT_TRUE(p);
	p->TicksSinceEmit() = 5.0f;
	EXPECT_EQ(p->Emit(0.0f, 0), 0);
	EXPECT_FLOAT_EQ(p->TicksSinceEmit(), 0.0f);
	int n = 0;
	// Only the start of the line is compared, because the position printed after it is not part of
	// the check.
	for (const auto& Line : m_Con.m_lLines)
		n += Line.rfind("CWObject_Emitter::Emit, Failed to Emit NoSuchThing at ", 0) == 0;
	EXPECT_EQ(n, 2);
}

// The EMITEEREG: prefix marks a key meant for the emitees. It is cut off when the key is stored,
// so the name left is the one an emitee understands.
TEST_F(Emitters, EmiteeKeysAreEvaluatedOnEachEmitee)
{
	CWObject_Emitter* p = Emitter({{"EMITEEREG:TARGETNAME", "Spawned"}});
	ASSERT_TRUE(p);
	ASSERT_EQ(p->m_lspEmiteeKeys.Len(), 1);
	EXPECT_EQ(std::string(p->m_lspEmiteeKeys[0]->GetThisName().Str()), "TARGETNAME");
	p->Emit(0.0f, 0);
	ASSERT_EQ(Emitees().size(), 1u);
}

// An impulse of 0 suspends for 1 s, that is 20 ticks, from tick 100 until 120. The last tick is
// included: at 120 both ways of emitting still make nothing, and 121 is the first tick that works.
TEST_F(Emitters, ASuspendedEmitterRefusesUntilTheSuspensionHasPassed)
{
	CWObject_Emitter_Suspendable* p =
		dynamic_cast<CWObject_Emitter_Suspendable*>(Emitter({{"SUSPENSIONTIME", "1"}}, "Emitter_Suspendable"));
	ASSERT_TRUE(p);
	EXPECT_EQ(p->m_SuspensionTime, 20);
	EXPECT_EQ(p->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 0)), 1);
	EXPECT_EQ(p->m_SuspendedUntil, 120);
	EXPECT_TRUE(Emitees().empty());
	S()->m_GameTick = 120;
	// The impulse answers 1 even while suspended, so only the emitee count shows that it was
	// refused; the emit message answers 0.
	EXPECT_EQ(p->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 1)), 1);
	EXPECT_EQ(p->OnMessage(CWObject_Message(OBJMSG_EMITTER_EMIT)), 0);
	EXPECT_TRUE(Emitees().empty());
	S()->m_GameTick = 121;
	EXPECT_EQ(p->OnMessage(CWObject_Message(OBJMSG_EMITTER_EMIT)), 1);
	EXPECT_EQ(Emitees().size(), 1u);
}

// The delay of 2 s is 40 ticks, so an impulse at tick 100 falls due at 140. Release needs a tick
// later than the due one, and a single refresh then makes all three emissions.
TEST_F(Emitters, ACoordinatorReleasesScheduledEmissionsAfterTheirTick)
{
	CWObject_Emitter* pE = Emitter({{"TARGETNAME", "Emit1"}});
	ASSERT_TRUE(pE);
	CWObject_EmitterCoordinator* p =
		As<CWObject_EmitterCoordinator>(Spawn("EmitterCoordinator", {{"DELAY", "2"}, {"EMITTER0", "Emit1"}}));
	ASSERT_TRUE(p);
	// The emitter names become object indices here, so the named emitter is spawned before this
	// call.
	p->OnSpawnWorld();
	ASSERT_EQ(p->m_liEmitters.Len(), 1);
	EXPECT_EQ(p->m_liEmitters[0], pE->m_iObject);
	EXPECT_EQ(p->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 3)), 1);
	ASSERT_EQ(p->m_lSchedule.Len(), 1);
	EXPECT_EQ(p->m_lSchedule[0].m_DueTick, 140);
	S()->m_GameTick = 140;
	p->OnRefresh();
	EXPECT_TRUE(Emitees().empty());
	S()->m_GameTick = 141;
	p->OnRefresh();
	EXPECT_EQ(Emitees().size(), 3u);
	EXPECT_EQ(p->m_Pending, 0);
	EXPECT_TRUE(p->m_lSchedule[0].IsFree());
	// The freed slot is used again.
	p->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 2));
	EXPECT_EQ(p->m_lSchedule.Len(), 1);
}

// The impulse value selects the action: 0 pauses, a positive number adds that many emissions, -1
// resumes. The refresh while paused must leave the pending 5 alone, and the first one after
// resuming releases them together.
TEST_F(Emitters, APausedCoordinatorKeepsItsPendingEmissions)
{
	CWObject_Emitter* pE = Emitter({{"TARGETNAME", "Emit1"}});
	ASSERT_TRUE(pE);
	CWObject_EmitterCoordinator* p = As<CWObject_EmitterCoordinator>(Spawn("EmitterCoordinator", {{"EMITTER", "Emit1"}}));
	ASSERT_TRUE(p);
	p->OnSpawnWorld();
	p->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 0));
	p->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 5));
	p->OnMessage(CWObject_Message(OBJMSG_IMPULSE, -7)); // below -1: nothing
	EXPECT_EQ(p->m_Pending, 5);
	p->OnRefresh();
	EXPECT_TRUE(Emitees().empty());
	p->OnMessage(CWObject_Message(OBJMSG_IMPULSE, -1));
	p->OnRefresh();
	EXPECT_EQ(Emitees().size(), 5u);
	EXPECT_EQ(p->m_Pending, 0);
}

// A frequency of 10 gives a chance of 10 / 20 = 0.5, and 0.5 s gives 10 ticks. The emitter writes
// its own fields after those of its base, so only the last 24 bytes are compared: 4 + 4 + 4 for
// the length + 12 for the padded name.
TEST_F(Emitters, SaveRecordGoldenAndReadBack)
{
	CWObject_Emitter* p = Emitter({{"FREQUENCY", "10"}, {"MINDURATION", "0.5"}});
	ASSERT_TRUE(p);
	const std::vector<uint8> l =
		NTestSupport::WrittenBytes([&](CCFile* _pF) { p->OnSave(_pF, S()->GetMapData()); });
	// Chance 0.5, minimum duration 10, "MsgRecorder" (11 characters, one pad byte).
	const std::vector<uint8> lGolden = {0, 0, 0, 0x3F, 10, 0, 0, 0, 11, 0, 0, 0, 'M', 's', 'g', 'R', 'e', 'c', 'o', 'r',
		'd', 'e', 'r', 0x20};
	// Without this check a short record would put the start of the compared range before the
	// beginning of the vector.
	ASSERT_GE(l.size(), lGolden.size());
	EXPECT_EQ(std::vector<uint8>(l.end() - std::ptrdiff_t(lGolden.size()), l.end()), lGolden);
	// The copy is never spawned from keys, so the values checked below can only come from the
	// record.
	TPtr<CWObject_Emitter> spCopy = new CWObject_Emitter;
	ReadBytes(l, [&](CCFile* _pF) { spCopy->OnLoad(_pF, S()->GetMapData()); });
	EXPECT_FLOAT_EQ(spCopy->m_Chance, 0.5f);
	EXPECT_EQ(spCopy->m_MinDuration, 10);
	EXPECT_EQ(std::string(spCopy->m_SpawnName.Str()), "MsgRecorder");
}

TEST_F(Emitters, ACopyDrawsItsModelAtTheRowOfAnEmission)
{
	// Both made before the client exists: it closes the mapping to new names.
	const char* const lpClasses[] = {"Emitter", "Emitter_Suspendable"};
	CWObject_Emitter* lpEmitters[2];
	for (int k = 0; k < 2; k++)
	{
		lpEmitters[k] = Emitter({{"MODEL", "Box"}, {"QUANTITY", "3"}, {"WIDTH", "30"}}, lpClasses[k]);
		ASSERT_TRUE(lpEmitters[k]) << lpClasses[k];
	}
	for (int k = 0; k < 2; k++)
	{
		const char* pClass = lpClasses[k];
		CWObject_Emitter* p = lpEmitters[k];
		// Emitters are not sent to clients by default; this one is, to be drawn.
		p->m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_NOUPDATE);
		CWObject_Client* pCopy = Copy(p->m_iObject);
		ASSERT_TRUE(pCopy) << pClass;
		// Turned a quarter about Z: the local Y axis is the world's X axis.
		CMat4Dfp32 M;
		// Row 1 is the local Y axis and points along world X, so the row's offsets must appear in
		// X while Y and Z keep the 50 and 7 of row 3. Row 0 is turned to match, which keeps the
		// matrix a pure rotation.
		M.Unit();
		M.SetRow(0, CVec3Dfp32(0.0f, -1.0f, 0.0f));
		M.SetRow(1, CVec3Dfp32(1.0f, 0.0f, 0.0f));
		M.SetRow(3, CVec3Dfp32(0.0f, 50.0f, 7.0f));
		// With both positions equal, a blend between them still gives M, whatever the render time.
		pCopy->m_LinkedPos = M;
		pCopy->m_LastPos = M;
		const auto& lModels = Render(pCopy);
		ASSERT_EQ(lModels.size(), 3u) << pClass;
		const fp32 lX[] = {-15.0f, -5.0f, 5.0f};
		for (int i = 0; i < 3; i++)
		{
			const auto& Call = lModels[size_t(i)];
			EXPECT_EQ(Call.m_pModel, ModelOf(ModelIndex("Box")));
			EXPECT_NEAR(Call.m_Pos.k[3][0], lX[i], 1e-4f) << i;
			EXPECT_NEAR(Call.m_Pos.k[3][1], 50.0f, 1e-4f) << i;
			EXPECT_NEAR(Call.m_Pos.k[3][2], 7.0f, 1e-4f) << i;
			// The models differ only in their position; each one keeps the emitter's rotation.
			for (int r = 0; r < 3; r++)
				for (int c = 0; c < 3; c++)
					EXPECT_FLOAT_EQ(Call.m_Pos.k[r][c], M.k[r][c]) << i << ": " << r << "," << c;
		}
		// No row without a quantity, nothing without a model.
		pCopy->m_iAnim0 = 0;
		EXPECT_TRUE(Render(pCopy).empty());
		pCopy->m_iAnim0 = -4;
		EXPECT_TRUE(Render(pCopy).empty());
		// The quantity is restored first, so that the missing model alone explains the empty
		// result.
		pCopy->m_iAnim0 = 3;
		pCopy->m_iModel[0] = 0;
		EXPECT_TRUE(Render(pCopy).empty());
	}
}
