// The attach timeline: deactivated start, timed messages in time and key order, the
// drop rules of the timed keys, reversing, hand-driven steps and limits, loops and
// their extension by a late message, the deferred stop, setting the time by message,
// waits for impulses and their range.
#include "AttachSupport.h"

#include "Misc/MRegistry.h"

using namespace NAttachTest;

namespace
{
class AttachTimeline : public AttachWorld
{
};

fp32 TimeOf(CWObject_Attach* _pObj) { return CWObject_Attach::GetTime(_pObj, 0.0f); }
} // namespace

TEST_F(AttachTimeline, WithoutAutostartNothingFiresUntilItIsActivated)
{
	Rec("rec");
	CWObject_Attach* pObj = Mover({{"TIMEDMESSAGE0", "0;0x4001;rec"}, {"TIMEDMESSAGE1", "0.5;0x4002;rec"},
		{"TIMEDMESSAGE2", "1.0;0x4003;rec"}});
	ASSERT_TRUE(pObj);
	EXPECT_TRUE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_DEACTIVATED);
	Tick(30);
	EXPECT_TRUE(Received().empty());
	EXPECT_EQ(TimeOf(pObj), 0.0f);

	// An impulse activates and starts it: what is due at its time goes out at once.
	EXPECT_EQ(Impulse(pObj->m_iObject, 5, 0), 1);
	EXPECT_FALSE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_DEACTIVATED);
	EXPECT_EQ(Received(), std::vector<int>({0x4001}));
	TickTo(pObj, 0.5f);
	EXPECT_EQ(Received(), std::vector<int>({0x4001, 0x4002}));

	// Deactivated it stands still and sends nothing; 0x37 with 1 lets it go on.
	EXPECT_EQ(Send(pObj->m_iObject, OBJMSG_ACTIVATE, 0), 1);
	const fp32 Frozen = TimeOf(pObj);
	Tick(40);
	EXPECT_EQ(TimeOf(pObj), Frozen);
	EXPECT_EQ(Received().size(), 2u);
	EXPECT_EQ(Send(pObj->m_iObject, OBJMSG_ACTIVATE, 1), 1);
	TickTo(pObj, 1.0f);
	Tick();
	EXPECT_EQ(Received(), std::vector<int>({0x4001, 0x4002, 0x4003}));
	EXPECT_TRUE(pObj->m_DirtyMask & 0x1);
}

TEST_F(AttachTimeline, MessagesOfOneTimeFireInKeyOrder)
{
	Rec("rec");
	CWObject_Attach* pObj = Mover({{"FLAGS", "autostart"}, {"TIMEDMESSAGE_B", "0.5;0x4002;rec"},
		{"TIMEDMESSAGE_A", "0.25;0x4001;rec"}, {"TIMEDMESSAGE_C", "0.5;0x4003;rec"}, {"TIMEDMESSAGE_D", "0.5;0x4004;rec"}});
	ASSERT_EQ(pObj->m_lTimedMessages.Len(), 4);
	EXPECT_EQ(pObj->m_lTimedMessages[0].m_Msg, 0x4001);
	TickTo(pObj, 0.5f);
	Tick();
	EXPECT_EQ(Received(), std::vector<int>({0x4001, 0x4002, 0x4003, 0x4004}));
	// The sender is the mover, the activator the one that started it (itself).
	const std::vector<R::CReceived> l = R::Of(0x4002);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_iSender, pObj->m_iObject);
}

TEST_F(AttachTimeline, TimedKeysThatAreDropped)
{
	const struct
	{
		const char* m_pKey;
		const char* m_pValue;
		bool m_bStored;
		int m_Msg;
		fp32 m_Time;
	} lCases[] = {
		{"TIMEDMESSAGE", "0;0x110;;1", false, 0, 0.0f},
		{"TIMEDMESSAGE", "0;0x110;<NULL>;1", false, 0, 0.0f},
		{"TIMEDMESSAGE", "0.5;0x110;;1", true, 0x110, 0.5f},
		{"TIMEDMESSAGE", "0.5;0x110;<NULL>;1", true, 0x110, 0.5f},
		{"TIMEDMESSAGE", "0;0x110;door;1", true, 0x110, 0.0f},
		{"TIMEDMESSAGE", "0;0x111;;1", true, 0x111, 0.0f},
		{"TIMEDMESSAGE_X", "2;0x4001", true, 0x4001, 2.0f},
		{"TIMEDSOUND", "1", false, 0, 0.0f},
		{"TIMEDSOUND", "1;", false, 0, 0.0f},
		{"TIMEDSOUND", "1 Door_Open", true, OBJSYSMSG_PLAYSOUND, 1.0f},
		{"TIMEDSOUND2", "1.5,Door_Open", true, OBJSYSMSG_PLAYSOUND, 1.5f},
		{"TIMEDSOUND", "0.25;Door_Open", true, OBJSYSMSG_PLAYSOUND, 0.25f},
	};
	for (const auto& Case : lCases)
	{
		for (const char* pClass : {"TestMover", "Message_Queue"})
		{
			const int iObj = Spawn(pClass, {{Case.m_pKey, Case.m_pValue}});
			ASSERT_GT(iObj, 0);
			const TList_Vector<CWObject_Attach::CTimedMessage>* plMsgs = nullptr;
			if (CWObject_Attach* pAttach = As<CWObject_Attach>(iObj))
				plMsgs = &pAttach->m_lTimedMessages;
			else if (CWObject_Message_Queue* pQueue = As<CWObject_Message_Queue>(iObj))
				plMsgs = &pQueue->m_lTimedMessages;
			ASSERT_TRUE(plMsgs);
			ASSERT_EQ(plMsgs->Len(), Case.m_bStored ? 1 : 0) << pClass << " " << Case.m_pKey << "=" << Case.m_pValue;
			if (!Case.m_bStored)
				continue;
			const CWObject_Attach::CTimedMessage& Msg = (*plMsgs)[0];
			EXPECT_EQ(Msg.m_Msg, Case.m_Msg) << Case.m_pValue;
			EXPECT_EQ(Msg.m_Time, Case.m_Time) << Case.m_pValue;
			if (Case.m_Msg == OBJSYSMSG_PLAYSOUND)
			{
				EXPECT_EQ(std::string(Msg.m_StrParam.Str()), "Door_Open");
				EXPECT_EQ(Msg.m_TargetType, CWO_SimpleMessage::TARGET_THIS);
			}
		}
	}
}

TEST_F(AttachTimeline, ReversingRunsTheTimeBackToZeroAndNoFurther)
{
	CWObject_Attach* pObj = Mover({{"FLAGS", "autostart"}});
	TickTo(pObj, 0.5f);
	const fp32 Turn = TimeOf(pObj);
	EXPECT_EQ(Impulse(pObj->m_iObject, -2), 1);
	EXPECT_TRUE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_REVERSED);
	fp32 Last = Turn;
	for (int i = 0; i < 30; i++)
	{
		Tick();
		const fp32 t = TimeOf(pObj);
		EXPECT_LE(t, Last);
		EXPECT_GE(pObj->GetPosition(), 0.0f);
		Last = t;
	}
	EXPECT_EQ(pObj->GetPosition(), 0.0f);
	// Between ticks a reversed timeline at 0 does not run below it either.
	EXPECT_EQ(CWObject_Attach::GetTime(pObj, 0.5f), 0.0f);
}

TEST_F(AttachTimeline, HandDrivenStepsStopAtTheLimits)
{
	const struct
	{
		const char* m_pFlags;
		int m_Impulse;
		fp32 m_Position; // after the impulse, from 40 ticks
		bool m_bRunning;
		bool m_bReversed;
	} lCases[] = {
		{"", 0, 40.0f, false, false},          // 2.05 is above the maximum: undone
		{"", 1, 39.0f, false, false},          // a step back
		{"continueatlimit", 0, 41.0f, true, false},
		{"continueatlimit", 3, 39.0f, false, false},
	};
	for (const auto& Case : lCases)
	{
		CWObject_Attach* pObj = Mover({{"FLAGS", "handdriven"}, {"HANDDRIVEN_LIMITS", "0,2"},
			{"HANDDRIVEN_FLAGS", Case.m_pFlags}});
		EXPECT_EQ(pObj->m_HandDrivenMin, 0.0f);
		EXPECT_EQ(pObj->m_HandDrivenMax, 2.0f);
		EXPECT_EQ(Send(pObj->m_iObject, OBJMSG_ATTACH_SETTIME100, 200), 1);
		EXPECT_EQ(pObj->GetPosition(), 40.0f);
		EXPECT_EQ(Impulse(pObj->m_iObject, Case.m_Impulse), 1);
		EXPECT_EQ(pObj->GetPosition(), Case.m_Position) << Case.m_pFlags << " " << Case.m_Impulse;
		EXPECT_EQ(pObj->IsRunning(), Case.m_bRunning) << Case.m_pFlags << " " << Case.m_Impulse;
	}
	// Below the minimum: undone, or with continueatlimit reversed and run.
	CWObject_Attach* pLow = Mover({{"FLAGS", "handdriven"}, {"HANDDRIVEN_LIMITS", "0,2"}});
	EXPECT_EQ(Impulse(pLow->m_iObject, 1), 1);
	EXPECT_EQ(pLow->GetPosition(), 0.0f);
	CWObject_Attach* pOn = Mover({{"FLAGS", "handdriven"}, {"HANDDRIVEN_LIMITS", "0,2"},
		{"HANDDRIVEN_FLAGS", "continueatlimit"}});
	EXPECT_EQ(Impulse(pOn->m_iObject, 1), 1);
	EXPECT_TRUE(pOn->IsRunning());
	EXPECT_TRUE(pOn->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_REVERSED);
	// While it runs impulses do not step it.
	const fp32 Pos = pOn->GetPosition();
	EXPECT_EQ(Impulse(pOn->m_iObject, 0), 1);
	EXPECT_EQ(pOn->GetPosition(), Pos);
}

TEST_F(AttachTimeline, LoopsWrapAtTheDurationOrTheLastMessage)
{
	const struct
	{
		const char* m_pLate;  // a further message, or null
		fp32 m_Wrap;          // the loop's length
	} lCases[] = {
		{nullptr, 3.0f},
		{"3.5;0x4003;rec", 3.5f},
	};
	Rec("rec");
	for (const auto& Case : lCases)
	{
		R::ms_lReceived.clear();
		// With a model: a mover without one deactivates once its messages are sent and
		// its duration is over, which a loop longer than the duration reaches at its wrap.
		NSysTest::CKeyList lKeys = {{"FLAGS", "autostart loop"}, {"TESTDURATION", "3"}, {"MODEL", "Plain"},
			{"TIMEDMESSAGE0", "1;0x4001;rec"}, {"TIMEDMESSAGE1", "2;0x4002;rec"}};
		if (Case.m_pLate)
			lKeys.push_back({"TIMEDMESSAGE2", Case.m_pLate});
		CWObject_Attach* pObj = Mover(lKeys);
		EXPECT_TRUE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_LOOP);
		fp32 Highest = 0.0f;
		int nWraps = 0;
		fp32 Last = 0.0f;
		for (int i = 0; i < 200; i++)
		{
			Tick();
			const fp32 t = TimeOf(pObj);
			Highest = std::max(Highest, t);
			if (t < Last)
				nWraps++;
			Last = t;
		}
		EXPECT_GE(nWraps, 2) << Case.m_Wrap;
		EXPECT_LT(Highest, Case.m_Wrap + 0.001f) << Case.m_Wrap;
		EXPECT_GT(Highest, Case.m_Wrap - 0.06f) << Case.m_Wrap;
		// Both messages of every pass, in order.
		const std::vector<int> l = Received();
		ASSERT_GE(l.size(), 4u) << Case.m_Wrap;
		const size_t nPerPass = Case.m_pLate ? 3 : 2;
		for (size_t i = 0; i < l.size(); i++)
			EXPECT_EQ(l[i], 0x4001 + int(i % nPerPass)) << i;
		S()->Object_DestroyInstant(pObj->m_iObject);
	}
}

TEST_F(AttachTimeline, NeverInterruptDefersAStopUntilTheLoopWrapped)
{
	CWObject_Attach* pObj = Mover({{"FLAGS", "autostart loop neverinterrupt"}, {"TESTDURATION", "3"}});
	TickTo(pObj, 1.5f);
	EXPECT_EQ(Impulse(pObj->m_iObject, 0), 1);
	EXPECT_TRUE(pObj->IsRunning());
	EXPECT_TRUE(pObj->m_AttachFlags & CWO_ATTACH_STOPDEFERRED);
	fp32 Last = TimeOf(pObj);
	int nTicks = 0;
	while (pObj->IsRunning() && nTicks < 200)
	{
		Tick();
		nTicks++;
		if (pObj->IsRunning())
		{
			EXPECT_GE(TimeOf(pObj), Last);
			Last = TimeOf(pObj);
		}
	}
	EXPECT_FALSE(pObj->IsRunning());
	EXPECT_LT(TimeOf(pObj), 0.0499f);
	EXPECT_GT(Last, 2.9f);
	EXPECT_FALSE(pObj->m_AttachFlags & CWO_ATTACH_STOPDEFERRED);
	EXPECT_TRUE(pObj->m_AttachFlags & CWO_ATTACH_NEVERINTERRUPT);
}

TEST_F(AttachTimeline, SettingTheTimeSkipsWhatLiesBefore)
{
	const struct
	{
		int m_Hundredths;
		int m_Next;
		std::vector<int> m_lSent; // after running to 2.5 s
	} lCases[] = {
		{150, 2, {0x4003}},
		{100, 1, {0x4002, 0x4003}},
		{90, 0, {0x4001, 0x4002, 0x4003}},
		{500, 3, {}},
	};
	Rec("rec");
	for (const auto& Case : lCases)
	{
		R::ms_lReceived.clear();
		CWObject_Attach* pObj = Mover({{"TIMEDMESSAGE0", "1;0x4001;rec"}, {"TIMEDMESSAGE1", "1.5;0x4002;rec"},
			{"TIMEDMESSAGE2", "2;0x4003;rec"}, {"TESTDURATION", "10"}});
		pObj->m_WaitingForImpulse = 7;
		pObj->m_DirtyMask = 0;
		EXPECT_EQ(Send(pObj->m_iObject, OBJMSG_ATTACH_SETTIME100, Case.m_Hundredths), 1);
		EXPECT_EQ(pObj->m_DirtyMask & 0xFFFF, 0xFFFFu);
		EXPECT_EQ(pObj->m_iNextTimedMessage, Case.m_Next) << Case.m_Hundredths;
		EXPECT_EQ(pObj->m_WaitingForImpulse, -1);
		EXPECT_FLOAT_EQ(TimeOf(pObj), fp32(Case.m_Hundredths) * 0.01f);
		EXPECT_EQ(Send(pObj->m_iObject, OBJMSG_ATTACH_GETTIME100), Case.m_Hundredths);
		Impulse(pObj->m_iObject, 4);
		TickTo(pObj, 2.5f);
		EXPECT_EQ(Received(), Case.m_lSent) << Case.m_Hundredths;
	}
}

TEST_F(AttachTimeline, WaitsForAnImpulseAndChecksItsRange)
{
	Rec("rec");
	CWObject_Attach* pObj = Mover({{"FLAGS", "autostart"}, {"TIMEDMESSAGE0", "0.5;1;;5"},
		{"TIMEDMESSAGE1", "0.5;0x4001;rec"}, {"TESTDURATION", "10"}});
	TickTo(pObj, 0.5f);
	EXPECT_EQ(pObj->m_WaitingForImpulse, 5);
	EXPECT_FALSE(pObj->IsRunning());
	EXPECT_TRUE(Received().empty());
	// Another impulse is ignored; the awaited one resumes it.
	Impulse(pObj->m_iObject, 0);
	Impulse(pObj->m_iObject, 4);
	EXPECT_FALSE(pObj->IsRunning());
	EXPECT_EQ(pObj->m_WaitingForImpulse, 5);
	Impulse(pObj->m_iObject, 5);
	EXPECT_TRUE(pObj->IsRunning());
	EXPECT_EQ(pObj->m_WaitingForImpulse, -1);
	EXPECT_EQ(Received(), std::vector<int>({0x4001}));

	// Out of range: the clear error, from the sending step.
	for (const char* pWait : {"0;1;;200", "0;1;;-128"})
	{
		CWObject_Attach* pBad = Mover({{"FLAGS", "autostart"}, {"TIMEDMESSAGE", pWait}});
		std::string Message;
		EXPECT_EQ(NServerTest::OperationOf([&] { pBad->OnRefresh(); }, &Message), "UpdateTimedMessages");
		EXPECT_EQ(Message, std::string("WaitingForImpulse is outof range (") + (pWait[5] == '2' ? "200" : "-128") + ")");
	}
	CWObject_Attach* pEdge = Mover({{"FLAGS", "autostart"}, {"TIMEDMESSAGE", "0;1;;-127"}});
	pEdge->OnRefresh();
	EXPECT_EQ(pEdge->m_WaitingForImpulse, -127);
}

TEST_F(AttachTimeline, MessagesToItselfCannotLoopForEver)
{
	// A message that resets its own timeline and then starts it again, which starts the
	// messages again: the nesting ends, and so does each refresh.
	CWObject_Attach* pObj = Mover({{"FLAGS", "autostart"}, {"TIMEDMESSAGE0", "0;0x110;$this;-1;;0;1;0x110;$this;3"},
		{"TESTDURATION", "10"}});
	ASSERT_EQ(pObj->m_lTimedMessages.Len(), 1);
	Tick(5);
	EXPECT_TRUE(pObj->IsRunning());
	EXPECT_LE(TimeOf(pObj), 0.25f);
}

TEST_F(AttachTimeline, ObjectsWithoutAModelDeactivateAfterTheirLastMessage)
{
	const struct
	{
		const char* m_pFlags;
		const char* m_pModel;
		bool m_bDeactivated;
	} lCases[] = {
		{"autostart", nullptr, true},
		{"autostart autoreset", nullptr, false},
		{"autostart", "Box", false},
	};
	for (const auto& Case : lCases)
	{
		NSysTest::CKeyList lKeys = {{"FLAGS", Case.m_pFlags}, {"TIMEDMESSAGE", "0.2;0x4001;rec"}, {"TESTDURATION", "0.5"}};
		if (Case.m_pModel)
			lKeys.push_back({"MODEL", Case.m_pModel});
		CWObject_Attach* pObj = Mover(lKeys);
		Tick(40);
		EXPECT_EQ((pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_DEACTIVATED) != 0, Case.m_bDeactivated) << Case.m_pFlags;
	}
}

TEST_F(AttachTimeline, AResetStopsAndSendsTheMessagesAgainFromTheFirst)
{
	Rec("rec");
	CWObject_Attach* pObj = Mover({{"FLAGS", "autostart"}, {"TIMEDMESSAGE0", "0.25;0x4001;rec"},
		{"TIMEDMESSAGE1", "0.5;0x4002;rec"}, {"TESTDURATION", "10"}});
	TickTo(pObj, 0.6f);
	EXPECT_EQ(Received(), std::vector<int>({0x4001, 0x4002}));
	EXPECT_EQ(Impulse(pObj->m_iObject, -1), 1);
	EXPECT_FALSE(pObj->IsRunning());
	EXPECT_EQ(pObj->GetPosition(), 0.0f);
	EXPECT_EQ(pObj->m_iNextTimedMessage, 0);
	Impulse(pObj->m_iObject, 4);
	TickTo(pObj, 0.6f);
	EXPECT_EQ(Received(), std::vector<int>({0x4001, 0x4002, 0x4001, 0x4002}));
}

TEST_F(AttachTimeline, StartsStopsSpawnsAndActiveRefreshesCallTheStepHook)
{
	CWObject_Attach* pObj = Mover({{"TESTDURATION", "10"}});
	// The spawn after the keys.
	EXPECT_EQ(CWObject_TestMover::ms_nSteps, 1);
	// A deactivated refresh: none.
	pObj->OnRefresh();
	EXPECT_EQ(CWObject_TestMover::ms_nSteps, 1);
	Impulse(pObj->m_iObject, 4);
	EXPECT_EQ(CWObject_TestMover::ms_nSteps, 2);
	pObj->OnRefresh();
	EXPECT_EQ(CWObject_TestMover::ms_nSteps, 3);
	Impulse(pObj->m_iObject, 0);
	EXPECT_EQ(CWObject_TestMover::ms_nSteps, 4);
	// A stop of a stopped timeline is no step, yet it marks the flags and clears reversed.
	Impulse(pObj->m_iObject, -2);
	ASSERT_TRUE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_REVERSED);
	pObj->m_DirtyMask = 0;
	Impulse(pObj->m_iObject, 0);
	EXPECT_EQ(CWObject_TestMover::ms_nSteps, 4);
	EXPECT_FALSE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_REVERSED);
	EXPECT_TRUE(pObj->m_DirtyMask & 0x1);
	// A run of a running timeline only marks the flags.
	Impulse(pObj->m_iObject, 4);
	const int nSteps = CWObject_TestMover::ms_nSteps;
	pObj->m_DirtyMask = 0;
	pObj->Run(4);
	EXPECT_EQ(CWObject_TestMover::ms_nSteps, nSteps);
	EXPECT_TRUE(pObj->m_DirtyMask & 0x1);
}

TEST_F(AttachTimeline, ADeferredStopIsTakenOnlyInTheFirstTickOfAPass)
{
	CWObject_Attach* pObj = Mover({{"FLAGS", "autostart loop neverinterrupt"}, {"TESTDURATION", "3"}});
	Tick(3);
	Impulse(pObj->m_iObject, 0);
	ASSERT_TRUE(pObj->m_AttachFlags & CWO_ATTACH_STOPDEFERRED);
	// From 0.01 s the next tick is at 0.06 s, past the first tick of the pass.
	Send(pObj->m_iObject, OBJMSG_ATTACH_SETTIME100, 1);
	Tick();
	EXPECT_NEAR(TimeOf(pObj), 0.06f, 1e-5f);
	EXPECT_TRUE(pObj->IsRunning());
	EXPECT_TRUE(pObj->m_AttachFlags & CWO_ATTACH_STOPDEFERRED);
	// From -0.01 s it is at 0.04 s: the stop is taken.
	Send(pObj->m_iObject, OBJMSG_ATTACH_SETTIME100, -1);
	Tick();
	EXPECT_FALSE(pObj->IsRunning());
	EXPECT_FALSE(pObj->m_AttachFlags & CWO_ATTACH_STOPDEFERRED);
}

TEST_F(AttachTimeline, BusyWhileSomethingIsLeftToDo)
{
	Rec("rec");
	const struct
	{
		const char* m_pKey;
		const char* m_pValue;
		bool m_bBusy; // while running
	} lCases[] = {
		{"DAMAGE", "0", false},
		{"DESTROYTIME", "0", false},
		{"DESTROYPHYSTIME", "0", false},
		{"DESTROYTIME", "5", true},
		{"DESTROYPHYSTIME", "5", true},
		{"GAMEPHYSICS", "1", true},
		{"TIMEDMESSAGE", "5;0x4001;rec", true},
	};
	for (const auto& Case : lCases)
	{
		CWObject_Attach* pObj = Mover({{Case.m_pKey, Case.m_pValue}, {"TESTDURATION", "10"}});
		// Not active: only a suspended physics keeps it busy.
		EXPECT_FALSE(pObj->Attach_IsBusy()) << Case.m_pKey << "=" << Case.m_pValue;
		pObj->m_ClientFlags |= CWO_CLIENTFLAGS_ATTACH_SUSPENDED;
		EXPECT_TRUE(pObj->Attach_IsBusy()) << Case.m_pKey << "=" << Case.m_pValue;
		pObj->m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_ATTACH_SUSPENDED);
		Impulse(pObj->m_iObject, 4);
		ASSERT_TRUE(pObj->IsActive());
		EXPECT_EQ(pObj->Attach_IsBusy(), Case.m_bBusy) << Case.m_pKey << "=" << Case.m_pValue;
		pObj->m_ClientFlags |= CWO_CLIENTFLAGS_ATTACH_SUSPENDED;
		EXPECT_TRUE(pObj->Attach_IsBusy()) << Case.m_pKey << "=" << Case.m_pValue;
	}
}

TEST_F(AttachTimeline, WithoutAModelItDeactivatesOnlyPastItsDurationAndATick)
{
	Rec("rec");
	CWObject_Attach* pObj = Mover({{"TIMEDMESSAGE", "0.1;0x4001;rec"}, {"TESTDURATION", "0.95"}});
	Send(pObj->m_iObject, OBJMSG_ATTACH_SETTIME100, 95);
	EXPECT_EQ(pObj->m_iNextTimedMessage, 1);
	Impulse(pObj->m_iObject, 4);
	// The first refresh takes the time rate (0 before it) and stands still.
	pObj->OnRefresh();
	EXPECT_EQ(TimeOf(pObj), 0.95f);
	// At 1.0 s, the duration and a tick, it is not past it yet.
	pObj->OnRefresh();
	EXPECT_EQ(TimeOf(pObj), 1.0f);
	EXPECT_FALSE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_DEACTIVATED);
	pObj->OnRefresh();
	EXPECT_TRUE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_DEACTIVATED);
}
