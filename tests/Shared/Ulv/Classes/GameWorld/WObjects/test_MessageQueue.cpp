// The message queue: looping passes with their overshoot carried, waits met by the
// impulse that comes with them, the end impulse and the reset, the 8-bit script value,
// the deferred spawn, and the range of a wait.
#include "AttachSupport.h"

#include "Misc/MRegistry.h"

#include <cmath>

using namespace NAttachTest;

namespace
{
class MessageQueue : public AttachWorld
{
public:
	CWObject_Message_Queue* Queue(const NSysTest::CKeyList& _lKeys)
	{
		return As<CWObject_Message_Queue>(Spawn("Message_Queue", _lKeys));
	}
};
} // namespace

TEST_F(MessageQueue, ALoopRunsItsPassesAndCarriesTheOvershoot)
{
	Rec("rec");
	// A tick of 0.035 s: passes of 2 s end between ticks.
	m_spSys->m_TimeScale = 0.7f;
	CWObject_Message_Queue* pQ = Queue({{"FLAGS", "autostart loop"}, {"TIMEDMESSAGE0", "0;0x4001;rec"},
		{"TIMEDMESSAGE1", "1;0x4002;rec"}, {"TIMEDMESSAGE2", "2;0x4003;rec"}});
	ASSERT_TRUE(pQ);
	EXPECT_EQ(pQ->m_Duration, 2.0f);
	EXPECT_TRUE(pQ->IsRunning());
	const fp32 Step = 0.7f * 0.05f;
	int nTicks = 0, nWraps = 0;
	fp32 Last = 0.0f;
	for (; nTicks < 180; nTicks++)
	{
		Tick();
		if (pQ->m_Time < Last)
		{
			nWraps++;
			// What ran over the pass is kept: less than one step.
			EXPECT_GE(pQ->m_Time, 0.0f);
			EXPECT_LT(pQ->m_Time, Step + 1e-4f);
		}
		Last = pQ->m_Time;
	}
	EXPECT_EQ(nWraps, 3);
	// No time is lost over the passes.
	EXPECT_NEAR(fp32(nWraps) * 2.0f + pQ->m_Time, fp32(nTicks) * Step, 1e-3f);
	const std::vector<int> l = Received();
	ASSERT_GE(l.size(), 9u);
	for (size_t i = 0; i < l.size(); i++)
		EXPECT_EQ(l[i], 0x4001 + int(i % 3)) << i;
	m_spSys->m_TimeScale = 1.0f;
}

TEST_F(MessageQueue, AnImpulseThatCameWithItsWaitKeepsItRunning)
{
	Rec("rec");
	const NSysTest::CKeyList lKeys = {{"FLAGS", "autostart"}, {"TIMEDMESSAGE0", "0.5;1;;5"},
		{"TIMEDMESSAGE1", "0.5;0x4001;rec"}, {"TIMEDMESSAGE2", "3;0x4002;rec"}};
	// The queue's clock has reached the wait when impulse 5 arrives.
	CWObject_Message_Queue* pQ = Queue(lKeys);
	pQ->m_Time = 0.6f;
	Impulse(pQ->m_iObject, 5);
	EXPECT_TRUE(pQ->IsRunning());
	EXPECT_EQ(pQ->m_WaitingForImpulse, -1);
	EXPECT_EQ(Received(), std::vector<int>({0x4001}));

	// Met by the refresh instead, it waits for the impulse, which then only resumes it.
	R::ms_lReceived.clear();
	CWObject_Message_Queue* pW = Queue(lKeys);
	for (int i = 0; i < 20; i++)
		Tick();
	EXPECT_FALSE(pW->IsRunning());
	EXPECT_EQ(pW->m_WaitingForImpulse, 5);
	EXPECT_TRUE(Received().empty());
	Impulse(pW->m_iObject, 4);
	EXPECT_FALSE(pW->IsRunning());
	Impulse(pW->m_iObject, 5);
	EXPECT_TRUE(pW->IsRunning());
	EXPECT_TRUE(Received().empty());
	Tick();
	EXPECT_EQ(Received(), std::vector<int>({0x4001}));
	S()->Object_DestroyInstant(pQ->m_iObject);
	S()->Object_DestroyInstant(pW->m_iObject);

	// Out of range: the clear error while sending.
	CWObject_Message_Queue* pBad = Queue({{"FLAGS", "autostart"}, {"TIMEDMESSAGE", "0;1;;128"}});
	std::string Message;
	EXPECT_EQ(NServerTest::OperationOf([&] { pBad->OnRefresh(); }, &Message), "UpdateTimedMessages");
	EXPECT_EQ(Message, "WaitingForImpulse is outof range (128)");
}

TEST_F(MessageQueue, TheEndImpulseMarksEverythingSent)
{
	Rec("rec");
	CWObject_Message_Queue* pQ = Queue({{"FLAGS", "autostart autoreset"}, {"TIMEDMESSAGE0", "0.5;0x4001;rec"},
		{"TIMEDMESSAGE1", "1;0x4002;rec"}});
	Tick(3);
	ASSERT_TRUE(pQ->IsRunning());
	Impulse(pQ->m_iObject, -3);
	EXPECT_EQ(pQ->m_iNextMessage, 2);
	EXPECT_FLOAT_EQ(pQ->m_Time, 1.05f);
	EXPECT_TRUE(Received().empty());
	// With autoreset and without loop the next refresh returns it to 0 and stops it.
	Tick();
	EXPECT_EQ(pQ->m_Time, 0.0f);
	EXPECT_EQ(pQ->m_iNextMessage, 0);
	EXPECT_FALSE(pQ->IsRunning());
	EXPECT_TRUE(Received().empty());
	// Started again it runs from the beginning.
	Impulse(pQ->m_iObject, 2, 9);
	EXPECT_EQ(pQ->m_iActivator, 9);
	Tick(25);
	EXPECT_EQ(Received(), std::vector<int>({0x4001, 0x4002}));

	// Stop and reset.
	CWObject_Message_Queue* pS = Queue({{"FLAGS", "autostart"}, {"TIMEDMESSAGE0", "5;0x4003;rec"}});
	Tick(4);
	Impulse(pS->m_iObject, 0);
	EXPECT_FALSE(pS->IsRunning());
	const fp32 t = pS->m_Time;
	Tick(4);
	EXPECT_EQ(pS->m_Time, t);
	Impulse(pS->m_iObject, -1);
	EXPECT_EQ(pS->m_Time, 0.0f);
	// Past the duration an impulse does not start it.
	pS->m_Time = 6.0f;
	Impulse(pS->m_iObject, 1);
	EXPECT_FALSE(pS->IsRunning());
}

TEST_F(MessageQueue, TheScriptValueIsEightBits)
{
	const struct
	{
		int m_Set;
		int m_Add;
		int m_Read;
	} lCases[] = {{100, 200, 44}, {100, 100, -56}, {300, 0, 44}, {-1, 1, 0}, {127, 1, -128}};
	CWObject_Message_Queue* pQ = Queue({});
	for (const auto& Case : lCases)
	{
		EXPECT_EQ(Send(pQ->m_iObject, OBJMSG_SCRIPT_SETVALUE, Case.m_Set), 1);
		EXPECT_EQ(Send(pQ->m_iObject, OBJMSG_SCRIPT_ADDVALUE, Case.m_Add), 1);
		EXPECT_EQ(Send(pQ->m_iObject, OBJMSG_SCRIPT_GETVALUE), Case.m_Read) << Case.m_Set << "+" << Case.m_Add;
	}
}

TEST_F(MessageQueue, WaitspawnKeepsItDeafUntilItSpawns)
{
	Rec("rec");
	CWObject_Message_Queue* pQ = Queue({{"FLAGS", "waitspawn autostart"}, {"TIMEDMESSAGE0", "0;0x4001;rec"}});
	EXPECT_FALSE(pQ->IsRunning());
	Impulse(pQ->m_iObject, 1);
	Tick(3);
	EXPECT_FALSE(pQ->IsRunning());
	EXPECT_TRUE(Received().empty());
	EXPECT_EQ(Send(pQ->m_iObject, OBJMSG_SPAWN), 1);
	EXPECT_EQ(Send(pQ->m_iObject, OBJMSG_SPAWN), 0);
	EXPECT_TRUE(pQ->IsRunning());
	Tick();
	EXPECT_EQ(Received(), std::vector<int>({0x4001}));
	// Without autostart a spawned queue waits for an impulse, which it now hears.
	CWObject_Message_Queue* pI = Queue({{"FLAGS", "waitspawn"}});
	EXPECT_EQ(Send(pI->m_iObject, OBJMSG_SPAWN), 1);
	EXPECT_FALSE(pI->IsRunning());
	Impulse(pI->m_iObject, 1);
	EXPECT_TRUE(pI->IsRunning());
}
