// Every truncation of every value of a sample entity of each trigger, use spot and
// message logic class spawns, or fails with a CCException, and the object made then
// takes a touch, a use, damage and button bits.
#include "TriggerTestSupport.h"

#include "WObj_Trigger.h"

using namespace NTriggerTest;

namespace
{
// Adds nothing to the base; it only gives these tests a suite name of their own.
class TriggerKeys : public TriggerWorld
{
};

// One class name with a full set of keys, from which the shortened variants are cut.
struct SSample
{
	const char* m_pClass;
	CKeyList m_lKeys;
};
} // namespace

TEST_F(TriggerKeys, EveryTruncationOfEachValue)
{
	const CKeyList lVolume = {{"BSPMODELINDEX", "1"}, {"MESSAGE", "0x110;door;1;text"},
		{"MESSAGE_ENTER0", "0x2001;$activator;2"}, {"TRIGGERFLAGS", "Random+Once+Destroyable"},
		{"TRIGGERFLAGS3", "SingleLoop"}, {"DELAY", "-1.5e2"}, {"HITPOINTS", "10"}, {"MAXDAMAGE", "4"},
		{"MAXDAMAGETYPE", "1"}, {"LIGHTID", "2"}, {"AUTOTARGETNAME", "lever of the old mill"},
		{"SPECIALDAMAGE", "Fire,Cold"}, {"INTERSECTIONFLAGS", "USE+PLAYER"}, {"LINKEDTRIGGERS", "a;b c"},
		{"USE_RPGOBJECT", "key,lamp"}, {"LOOKTARGET", "door"}, {"ANGLESPREAD", "45"}};
	const SSample lSamples[] = {
		{"Trigger_Ext", lVolume},
		{"Trigger_Music", {{"BSPMODELINDEX", "1"}, {"STREAM0", "Theme"}, {"STREAM1_MUTE", "1"}, {"FADE_TIME", "0.5"}}},
		{"Trigger_RailCamera_Pos", {{"BSPMODELINDEX", "1"}, {"RAIL_NAME", "rail"}, {"RAIL_POS", "0.75"}}},
		{"Trigger_Message", {{"BSPMODELINDEX", "1"}, {"MESSAGE", "hello"}, {"WAIT", "1.25"}, {"TARGET", "door"}}},
		{"Trigger_Destroy", {{"BSPMODELINDEX", "1"}, {"HITPOINTS", "100"}, {"MINDAMAGE", "10"}}},
		{"Trigger_Damage", {{"BSPMODELINDEX", "1"}, {"DAMAGE", "20"}, {"HITSPERSECOND", "4"}, {"SENDER", "gun"}}},
		{"Trigger_Mana", {{"BSPMODELINDEX", "1"}, {"MANA", "10"}, {"DURATION", "100"}, {"WAITFORACTIVATION", "0"}}},
		{"Trigger_RPG", {{"BSPMODELINDEX", "1"}, {"RPGOBJECT", "Probe"}, {"RECHARGETIME", "2.5"}, {"LIGHTID", "3"}}},
		{"Trigger_Use", {{"BSPMODELINDEX", "1"}, {"TRIGGERFLAGS", "Once+OnRelease"}, {"USE_MSGFLAGS", "NeedButton"},
			{"USE_LOCKCHAR", "WhileUsing"}, {"IMPULSE_MESSAGE", "Pull:12"}, {"EXAMINE_MESSAGE", "Rusty"}}},
		{"MessageBranch", {{"MSG_IMPULSE12", "0x2001;RECV;1"}, {"MSG_IMPULSE3", "0x2001;RECV"}}},
		{"MessagePipe", {{"TYPE", "random"}, {"TARGETS", ",a;;b c"}}},
		{"Message_Relay", {{"RELAYTARGET0", "a"}, {"RELAYTARGET12", "b"}}},
		{"InputMapper", {{"FLAGS", "Once"}, {"MESSAGE_START", "0x2006;RECV"}, {"MESSAGE_BUTTON12_3", "0x2008;RECV"},
			{"MESSAGE_BUTTON7", "0x2008;RECV"}}},
	};
	// Only these two names have a probe; others in the samples, such as b and c, have none, so
	// lookups without a result are exercised as well.
	Probe("door");
	Probe("a");
	const int iUser = Player();
	int nMade = 0;
	for (const SSample& Sample : lSamples)
		for (size_t k = 0; k < Sample.m_lKeys.size(); k++)
			for (size_t n = 0; n <= Sample.m_lKeys[k].second.size(); n++)
			{
				// A fresh copy each time, so exactly one value is shortened while the others stay
				// whole.
				CKeyList lKeys = Sample.m_lKeys;
				// n runs from 0 to the full length, both included: "0.75" is tried as "", "0",
				// "0.", "0.7" and "0.75".
				lKeys[k].second = lKeys[k].second.substr(0, n);
				int iObj = 0;
				try
				{
					iObj = Spawn(Sample.m_pClass, lKeys);
				}
				catch (CCException&)
				{
					// A refused value is an accepted outcome. Any other exception type, or one
					// thrown by the messages below, is not caught here and fails the test.
					continue;
				}
				if (CWObject* pObj = Obj(iObj))
				{
					nMade++;
					pObj->OnSpawnWorld();
					// The object may end itself partway through this sequence, for instance with
					// Once. The later messages are still sent to its index, and their answers are
					// not checked.
					Send(iObj, OBJMSG_TRIGGER_FIRE, iUser);
					Send(iObj, OBJMSG_IMPULSE, 1, iUser);
					Send(iObj, OBJMSG_TRIGGER_STOLENINPUT, 0x8, iUser);
					CWO_DamageMsg Damage(30, 1);
					S()->Message_SendToObject(Damage.GetMessage(iUser), iObj);
					Send(iObj, OBJMSG_IMPULSE, 0, iUser);
				}
			}
	// Guards against a hollow pass: if nearly every spawn threw, the loop would skip all its work
	// and still succeed.
	EXPECT_GT(nMade, 300);
	// Lets whatever is still alive run its refreshes with the shortened values; nothing is
	// expected beyond getting through them.
	Ticks(5);
}
