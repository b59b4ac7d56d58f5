// The message branch, pipe, relay and input mapper.
#include "TriggerTestSupport.h"

#include "WObj_MessageLogic.h"
#include "WObj_Trigger.h"

using namespace NTriggerTest;

namespace
{
// Adds one helper to the shared fixture; the probes, players and message sending used below come
// from TriggerWorld.
class MessageLogic : public TriggerWorld
{
public:
	// The returned pointer refers to m_Warning, so it holds only until the next call rewrites that
	// string. Keeping the text in a member lets it outlive this function.
	const char* PipeWarning(const char* _pText)
	{
		// The literal is broken after \xA7 because a hex escape takes in every hex digit that
		// follows, and "cf80" would be read as part of it.
		m_Warning = std::string("\xA7"
								"cf80WARNING: (CWObject_MessagePipe::OnMessage) ") +
			_pText;
		return m_Warning.c_str();
	}
	std::string m_Warning;
};
} // namespace

TEST_F(MessageLogic, BranchByImpulse)
{
	const int iRecv = Probe("recv");
	// Impulse 3 is the highest number accepted, so the array has four entries, 0 to 3, with entry
	// 2 left empty. The 5000 is refused with a warning instead of growing the array.
	const int iBranch = Spawn("MessageBranch", {{"MSG_IMPULSE1", "0x2001;RECV;1"}, {"MSG_IMPULSE3", "0x2001;RECV;3"},
		{"MSG_IMPULSE0", "0x2001;RECV;0"}, {"MSG_IMPULSEX", "0x2001;RECV;9"}, {"MSG_IMPULSE5000", "0x2001;RECV;5"}});
	CWObject_MessageBranch* p = As<CWObject_MessageBranch>(iBranch);
	ASSERT_TRUE(p);
	EXPECT_EQ(p->m_lMessages.size(), 4u);
	EXPECT_EQ(ConsoleCount("\xA7"
						   "cf80WARNING: (CWObject_MessageBranch::OnEvalKey) Impulse 5000"),
		1);
	const int iUser = Player();
	EXPECT_EQ(Send(iBranch, OBJMSG_IMPULSE, 3, iUser), 1);
	EXPECT_EQ(Send(iBranch, OBJMSG_IMPULSE, 2, iUser), 1); // the empty entry
	EXPECT_EQ(Send(iBranch, OBJMSG_IMPULSE, 1, iUser), 1);
	// Three impulses were answered with 1 but only two messages arrive, since entry 2 has nothing
	// to send. Param0 tells which entry was sent, and Param1 carries the impulse's sender.
	const std::vector<R::CReceived> l = R::Of(0x2001, iRecv);
	ASSERT_EQ(l.size(), 2u);
	EXPECT_EQ(l[0].m_Param0, 3);
	EXPECT_EQ(l[0].m_Param1, iUser);
	EXPECT_EQ(l[1].m_Param0, 1);
	// Beyond the array and 0 reach the base handler, which does not know impulses.
	EXPECT_EQ(Send(iBranch, OBJMSG_IMPULSE, 4, iUser), 0);
	EXPECT_EQ(Send(iBranch, OBJMSG_IMPULSE, 0, iUser), 0);
	EXPECT_EQ(R::Of(0x2001).size(), 2u);
}

TEST_F(MessageLogic, PipeInTurnSkippingBlocked)
{
	const int iA = Probe("a"), iB = Probe("b"), iC = Probe("c");
	// The target list mixes semicolon and comma on purpose; both separate names.
	const int iPipe = Spawn("MessagePipe", {{"TYPE", "sequential"}, {"TARGETS", "a;b,c"}});
	Obj(iPipe)->OnSpawnWorld();
	CWObject_MessagePipe* p = As<CWObject_MessagePipe>(iPipe);
	ASSERT_EQ(p->m_liTargets.size(), 3u);
	// The sender says which target is meant, and only the low byte sets its state: 0x101 blocks b,
	// while 0x100 further down opens it again.
	EXPECT_EQ(Send(iPipe, OBJMSG_MESSAGEPIPE_SETSTATE, 0x101, iB), 1); // low byte 1: blocked
	std::vector<int> liTo;
	for (int i = 0; i < 3; i++)
	{
		// Cleared each round so that the single entry read below belongs to this send.
		R::ms_lReceived.clear();
		Send(iPipe, 0x2005, i, 77);
		ASSERT_EQ(R::Of(0x2005).size(), 1u);
		liTo.push_back(R::Of(0x2005)[0].m_iObj);
		EXPECT_EQ(R::Of(0x2005)[0].m_iSender, 77); // unchanged
	}
	// The turn goes to a, passes over the blocked b to c, then wraps round to a.
	EXPECT_EQ(liTo, (std::vector<int> {iA, iC, iA}));
	// Unblocked again; an unknown sender only warns.
	Send(iPipe, OBJMSG_MESSAGEPIPE_SETSTATE, 0x100, iB);
	EXPECT_EQ(p->m_lbBlocked[1], 0);
	// Object 500 is none of the targets, so no flag may change, although the value 1 would block a
	// known one.
	Send(iPipe, OBJMSG_MESSAGEPIPE_SETSTATE, 1, 500);
	EXPECT_TRUE(ConsoleHas(PipeWarning("Received a SetState message from an unknown sender")));
	EXPECT_EQ(p->m_lbBlocked, (std::vector<uint8> {0, 0, 0}));
}

TEST_F(MessageLogic, RandomPipeAllBlocked)
{
	const int iA = Probe("a"), iB = Probe("b");
	const int iPipe = Spawn("MessagePipe", {{"TYPE", "Random"}, {"TARGETS", "a b"}});
	Obj(iPipe)->OnSpawnWorld();
	EXPECT_EQ(As<CWObject_MessagePipe>(iPipe)->m_Type, 1);
	// With both targets open exactly one gets the message. Which one is left unchecked, because
	// the choice is random.
	Send(iPipe, 0x2005);
	EXPECT_EQ(R::Of(0x2005).size(), 1u);
	Send(iPipe, OBJMSG_MESSAGEPIPE_SETSTATE, 1, iA);
	Send(iPipe, OBJMSG_MESSAGEPIPE_SETSTATE, 1, iB);
	// The base handler still runs: it answers the debug-string query.
	CStr Text;
	CWObject_Message Query(OBJSYSMSG_GETDEBUGSTRING);
	Query.m_pData = &Text;
	Query.m_DataSize = int32(sizeof(CStr));
	// The 1 comes from the pipe's own handling, as no target received the query. The lost message
	// is reported on the console, not in the answer.
	EXPECT_EQ(S()->Message_SendToObject(Query, iPipe), 1);
	EXPECT_TRUE(ConsoleHas(PipeWarning("All targets was blocked. Message lost")));
	EXPECT_EQ(R::Of(OBJSYSMSG_GETDEBUGSTRING).size(), 0u);
	EXPECT_GT(Text.Len(), 0);

	// An unknown type is refused at key time: the pipe is sequential.
	const int iOdd = Spawn("MessagePipe", {{"TYPE", "shuffle"}, {"TARGETS", "a"}});
	EXPECT_EQ(As<CWObject_MessagePipe>(iOdd)->m_Type, 0);
	EXPECT_EQ(ConsoleCount("\xA7"
						   "cf80WARNING: (CWObject_MessagePipe::OnEvalKey) Unknown TYPE shuffle"),
		1);
}

TEST_F(MessageLogic, RelayForwardsEverything)
{
	const int iA = Probe("a"), iB = Probe("b");
	const int iRelay = Spawn("Message_Relay", {{"RELAYTARGET0", "a"}, {"RELAYTARGET1", "nobody"}, {"RELAYTARGET2", "b"}});
	Obj(iRelay)->OnSpawnWorld();
	// A name without an object keeps its place as -1, so positions still match the key numbers.
	EXPECT_EQ(As<CWObject_Message_Relay>(iRelay)->m_liTargets, (std::vector<int16> {int16(iA), -1, int16(iB)}));
	// A system message too, and the base handler never answers it.
	EXPECT_EQ(Send(iRelay, OBJSYSMSG_DESTROY, 0, 5), 1);
	EXPECT_FALSE(Destroyed(iRelay));
	std::vector<int> liTo;
	// No receiver is given here, so a stray copy sent to any other object would show up too.
	for (const R::CReceived& r : R::Of(OBJSYSMSG_DESTROY))
		liTo.push_back(r.m_iObj);
	EXPECT_EQ(liTo, (std::vector<int> {iA, iB}));
}

TEST_F(MessageLogic, InputMapper)
{
	Probe("recv");
	// Button 1 has two messages, the second through the suffix _2. Buttons 9 and -1 are out of
	// range, which gives the two warnings counted below.
	const int iMapper = Spawn("InputMapper", {{"FLAGS", "Once"}, {"MESSAGE_START", "0x2006;RECV"},
		{"MESSAGE_CLOSE", "0x2007;RECV"}, {"MESSAGE_BUTTON1", "0x2008;RECV;1"}, {"MESSAGE_BUTTON1_2", "0x2008;RECV;11"},
		{"MESSAGE_BUTTON2", "0x2008;RECV;2"}, {"MESSAGE_BUTTON9", "0x2008;RECV;9"}, {"MESSAGE_BUTTON-1", "0x2008;RECV;9"}});
	CWObject_InputMapper* p = As<CWObject_InputMapper>(iMapper);
	ASSERT_TRUE(p);
	EXPECT_NE(p->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
	EXPECT_EQ(p->m_llButtonMessages[1].size(), 2u);
	EXPECT_EQ(ConsoleCount("\xA7"
						   "cf80WARNING: (CWObject_InputMapper::OnEvalKey) Button"),
		2);
	// Two players: the one nearer to the lever that sent the impulse is taken.
	const int iFar = Player(CVec3Dfp32(500, 0, 0));
	// Measured from the lever at 100, this player is 10 away and the far one 400.
	const int iNear = Player(CVec3Dfp32(90, 0, 0));
	T()->m_liPlayers = {iFar, iNear};
	const int iLever = Probe("lever", CVec3Dfp32(100, 0, 0));
	Send(iMapper, OBJMSG_IMPULSE, 1, iLever);
	EXPECT_EQ(p->m_iPlayer, iNear);
	// A steal message whose sender is the mapper takes the player's input; the same message with
	// sender -1 gives it back.
	ASSERT_EQ(R::Of(OBJMSG_CHAR_STEALINPUT, iNear).size(), 1u);
	EXPECT_EQ(R::Of(OBJMSG_CHAR_STEALINPUT, iNear)[0].m_iSender, iMapper);
	EXPECT_EQ(R::Of(0x2006)[0].m_Param1, iNear);

	// Button 1 is tested before button 2.
	EXPECT_EQ(Send(iMapper, OBJMSG_TRIGGER_STOLENINPUT, 0x6, iNear), 1);
	std::vector<int> l;
	for (const R::CReceived& r : R::Of(0x2008))
		l.push_back(r.m_Param0);
	EXPECT_EQ(l, (std::vector<int> {1, 11}));
	EXPECT_EQ(Send(iMapper, OBJMSG_TRIGGER_STOLENINPUT, 0x10, iNear), 0);

	// Paused: buttons do nothing, impulses still work; a second 2 resumes.
	Send(iMapper, OBJMSG_IMPULSE, 2);
	// A paused press is still answered with 1, so only the unchanged message count shows that it
	// did nothing.
	EXPECT_EQ(Send(iMapper, OBJMSG_TRIGGER_STOLENINPUT, 0x4, iNear), 1);
	EXPECT_EQ(R::Of(0x2008).size(), 2u);
	Send(iMapper, OBJMSG_IMPULSE, 1, iLever);
	EXPECT_EQ(R::Of(0x2006).size(), 2u);
	Send(iMapper, OBJMSG_IMPULSE, 2);
	Send(iMapper, OBJMSG_TRIGGER_STOLENINPUT, 0x4, iNear);
	EXPECT_EQ(R::Of(0x2008).size(), 3u);
	// Close gives the input back and, with Once, ends the mapper.
	Send(iMapper, OBJMSG_IMPULSE, 0);
	EXPECT_EQ(R::Of(OBJMSG_CHAR_STEALINPUT, iNear).back().m_iSender, -1);
	EXPECT_EQ(R::Of(0x2007).size(), 1u);
	EXPECT_TRUE(Destroyed(iMapper));
	// Without a sender the mapper measures from itself (at the origin); no object: none.
	const int iBehind = Player(CVec3Dfp32(-20, 0, 0));
	T()->m_liPlayers = {iFar, iNear, iBehind};
	const int iMapper2 = Spawn("InputMapper");
	Send(iMapper2, OBJMSG_IMPULSE, 1, -1);
	EXPECT_EQ(As<CWObject_InputMapper>(iMapper2)->m_iPlayer, iBehind);
	Send(iMapper2, OBJMSG_IMPULSE, 1, iLever);
	EXPECT_EQ(As<CWObject_InputMapper>(iMapper2)->m_iPlayer, iNear);
	EXPECT_EQ(p->FindNearestPlayer(999), 0);
	// Two button bits are set at once, yet a single button number comes back.
	EXPECT_EQ(CWObject_InputMapper::ButtonOf(0x20000 | 0x10000), 6);
}
