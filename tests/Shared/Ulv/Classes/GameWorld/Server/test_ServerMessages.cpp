// Object messages and the server's selections: delivery to an object, a GUID, a
// target and a selection, the posted queue and its flush, and the selections by
// parameter word and by name.
#include "ServerTestSupport.h"

using namespace NServerTest;
using NTestSupport::MessageOf;

namespace
{
class ServerMessages : public ServerWorld
{
public:
	// Copies the indices out of the array Selection_Get points at, so a test can compare them with
	// a plain list. The copy keeps the selection's order, and a count of zero gives an empty list.
	std::vector<int> Selection(int _iSel)
	{
		const uint16* piObj = nullptr;
		std::vector<int> l;
		for (int i = 0, n = S()->Selection_Get(_iSel, &piObj); i < n; i++)
			l.push_back(piObj[i]);
		return l;
	}
};
} // namespace

TEST_F(ServerMessages, DeliveryAnswersWhatTheReceiverAnswers)
{
	const int iObj = Probe();
	// The probe answers its parameter plus one, so 41 gives 42. A result of 0 below therefore
	// means that nobody received the message, be it an empty slot, a negative index or an unused
	// GUID.
	EXPECT_EQ(S()->Message_SendToObject(CWObject_Message(5, 41), iObj), 42);
	EXPECT_EQ(S()->Message_SendToObject(CWObject_Message(5, 41), 30), 0);
	EXPECT_EQ(S()->Message_SendToObject(CWObject_Message(5, 41), -3), 0);
	EXPECT_EQ(S()->Phys_Message_SendToObject(CWObject_Message(5, 1), iObj), 2);
	const int GUID = S()->Object_GetGUID(iObj);
	EXPECT_EQ(S()->Message_SendToGUID(CWObject_Message(5, 9), GUID), 10);
	EXPECT_EQ(S()->Message_SendToGUID(CWObject_Message(5, 9), GUID + 1), 0);
}

TEST_F(ServerMessages, ASelectionMustBeOnTheStack)
{
	const int a = Probe(), b = Probe();
	const int iSel = S()->Selection_PushEmpty();
	S()->Selection_AddObject(iSel, a);
	S()->Selection_AddObject(iSel, b);
	// Drops what was recorded while the probes were made, leaving just the deliveries. They are
	// expected in the order the objects were added.
	Events().clear();
	S()->Message_SendToSelection(CWObject_Message(6, 0, 0, 3), iSel);
	EXPECT_EQ(Events(), (std::vector<std::string>{std::to_string(a) + " msg 6 0 3", std::to_string(b) + " msg 6 0 3"}));
	std::string Message;
	// One above the top of the stack, and -1 further down, are both refused. The exception names
	// Selection_AddObject as its function.
	EXPECT_EQ(OperationOf([&] { S()->Message_SendToSelection(CWObject_Message(6), iSel + 1); }, &Message),
		"Selection_AddObject");
	EXPECT_EQ(Message, "Invalid selection index.");
	EXPECT_EQ(MessageOf([&] { S()->Message_SendToSelection(CWObject_Message(6), -1); }), "Invalid selection index.");
	// The refused calls leave the stack as it was, with iSel still on top.
	EXPECT_EQ(S()->m_iSelectionStack, iSel);
	S()->Selection_Pop();
}

TEST_F(ServerMessages, TheQueueHoldsOneHundredAndTwentySevenMessages)
{
	const int iObj = Probe();
	for (int i = 0; i < 127; i++)
		ASSERT_TRUE(S()->Message_Post(CWObject_Message(7, i), iObj)) << i;
	// Messages 0 to 126 filled the queue, so the 128th is refused. The Phys_ variant is refused
	// too, as it posts into the same queue.
	EXPECT_FALSE(S()->Message_Post(CWObject_Message(7, 127), iObj));
	EXPECT_FALSE(S()->Phys_Message_PostToObject(CWObject_Message(7, 127), iObj));
	Events().clear();
	S()->Message_FlushPosted();
	ASSERT_EQ(Events().size(), 127u);
	// Delivery is first in, first out, from parameter 0 to 126; the refused 127 does not appear.
	EXPECT_EQ(Events().front(), std::to_string(iObj) + " msg 7 0 -1");
	EXPECT_EQ(Events().back(), std::to_string(iObj) + " msg 7 126 -1");
	EXPECT_TRUE(S()->Message_Post(CWObject_Message(7, 0), iObj));
}

TEST_F(ServerMessages, MessagesPostedDuringAFlushAreDeliveredByIt)
{
	const int iObj = Probe();
	// On message 100 the probe posts a 101 with the same parameter. That one joins the queue while
	// it is being emptied and must arrive in the same pass.
	S()->Message_Post(CWObject_Message(100, 4), iObj);
	S()->Message_Post(CWObject_Message(8, 5), 40); // to an empty slot: dropped
	Events().clear();
	S()->Phys_Message_DeliverPosted();
	EXPECT_EQ(Events(), (std::vector<std::string>{std::to_string(iObj) + " msg 100 4 -1", std::to_string(iObj) + " msg 101 4 -1"}));
	EXPECT_TRUE(S()->m_spMessageQueue->IsEmpty());
}

TEST_F(ServerMessages, TheNameFiltersTreatDestroyedObjectsOppositely)
{
	const int a = Probe("KEEP"), b = Probe("DROP"), c = Probe("drop"), d = Probe("DROP");
	const int iSel = S()->Selection_PushEmpty();
	for (int i : {a, b, c, d})
		S()->Selection_AddObject(iSel, i);
	// Destroyed while its index is still in the selection. The first filter removes objects with
	// the name, and d no longer counts as having it, so it stays beside a.
	S()->Object_Destroy(d);
	S()->Selection_RemoveOnName(iSel, "Drop");
	EXPECT_EQ(Selection(iSel), (std::vector<int>{a, d}));

	const int iSel2 = S()->Selection_PushEmpty();
	for (int i : {a, b, c})
		S()->Selection_AddObject(iSel2, i);
	const uint16 iGone = uint16(d);
	S()->Selection_AddObjects(iSel2, &iGone, 1);
	// This filter keeps just the objects that have the name, so the destroyed d goes together with
	// a. Names match without regard to case: "drop" keeps both DROP and drop.
	S()->Selection_RemoveOnNotName(iSel2, "drop");
	EXPECT_EQ(Selection(iSel2), (std::vector<int>{b, c}));
	S()->Selection_Pop();
	S()->Selection_Pop();
}

TEST_F(ServerMessages, TargetsAndParameterWordsAddToASelection)
{
	const int a = Probe("BELL"), b = Probe("BELL"), c = Probe();
	S()->Object_Get(a)->m_ServerWord = 9;
	S()->Object_Get(c)->m_ServerWord = 9;
	const int iSel = S()->Selection_PushEmpty();
	S()->Selection_AddOnParam(iSel, 9);
	EXPECT_EQ(Selection(iSel), (std::vector<int>{a, c}));
	// Into a selection that holds indices already, nothing is added twice.
	S()->Selection_AddTarget(iSel, "bell");
	std::vector<int> l = Selection(iSel);
	// Sorted because the order in which a target's objects are added is not part of what is
	// tested.
	std::sort(l.begin(), l.end());
	EXPECT_EQ(l, (std::vector<int>{a, b, c}));
	// Both objects with the word 9 are in the selection already, so its size stays 3.
	S()->Selection_AddOnParam(iSel, 9);
	EXPECT_EQ(Selection(iSel).size(), 3u);
	S()->Selection_Pop();
	EXPECT_GT(S()->m_nTargetSearch, 0);
}

TEST_F(ServerMessages, TheGameObjectIsTheOneNamedGameControl)
{
	EXPECT_EQ(S()->Game_GetObjectIndex(), -1);
	// An ordinary object comes first, so that answering with the first object found would not
	// pass.
	Probe();
	const int iGame = Probe("__GAMECONTROL__");
	EXPECT_EQ(S()->Game_GetObjectIndex(), iGame);
	EXPECT_EQ(S()->Object_FindGameControl(), iGame);
}
