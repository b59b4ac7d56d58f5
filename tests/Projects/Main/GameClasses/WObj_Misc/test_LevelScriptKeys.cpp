// Every truncation of every value of a sample entity of each level-sequencing class is
// spawned, given impulses and refreshed: a cut value is read as what is left of it,
// never past its text and never a crash.
#include "MessageRecorder.h"
#include "SystemObjectsSupport.h"

#include "WObj_Sys/WObj_LevelScripts.h"

using namespace NSysTest;

namespace
{
class LevelScriptKeys : public CSystemWorld
{
};
} // namespace

// Cuts one value at a time and leaves the sample's other keys whole, so a failure points to a
// single key and length. The length runs from 0 to the full size inclusive: "goto 0" gives seven
// runs, from the empty text to the uncut one.
TEST_F(LevelScriptKeys, EveryTruncationOfEveryValueSpawnsAndRuns)
{
	// The samples refer to door and C1, so an uncut name has an object to be found while a cut one
	// such as "doo" has none.
	Recorder(S(), "door", CVec3Dfp32(0, 0, 0));
	Recorder(S(), "C1", CVec3Dfp32(0, 0, 0));
	const std::vector<std::pair<const char*, CKeyList>> lSamples = {
		{"ObjAnim", {{"ACTION0", "impulse door 1"}, {"ACTION1", "wait time 0.5"}, {"ACTION2", "if impulse 3"},
			{"ACTION3", "goto 0"}, {"ACTION4", "startsound hum"}}},
		{"Cutscene", {{"CHARACTERS", "door,C1"}, {"CLIP0", "door,60,walk:1,"}, {"CLIP01", "C1,45,run:2,jump:3"}}},
		{"CameraPos", {{"FOV", "300"}, {"RAIL_DISTANCE_MIN", "-300"}, {"SPLINE_CHILD3", "door,C1;x"}, {"FADE_SNAP0", "door,,C1"},
			{"INTERPOLATION0", "door;C1"}, {"RAIL", "door"}, {"FOCUS_OBJECT", "C1"}, {"INTERPOL_TIME", "1e39"}}},
		{"Emitter", {{"SPAWN", "MsgRecorder"}, {"FREQUENCY", "20"}, {"MINDURATION", "0.1"}, {"QUANTITY", "3"},
			{"WIDTH", "99999"}, {"DISTORTION", "0.5"}, {"EMITEEREG:TARGETNAME", "x"}}},
		{"Emitter_Suspendable", {{"SPAWN", "MsgRecorder"}, {"SUSPENSIONTIME", "1e12"}}},
		{"EmitterCoordinator", {{"DELAY", "2"}, {"EMITTER0", "door"}}},
		{"CharacterChecker", {{"MAXALIVE", "200"}, {"RETREATNUM", "3"}, {"CHECKEE0", "C1"}, {"MESSAGE0", "0x110;door;1"},
			{"RETREATPOS", "door"}}},
		{"PointOfInterest", {{"INTRESTSOUND", "12"}}},
		{"Prefab", {{"PREFAB", "../x"}, {"MAINENTITY", "door"}, {"MAINENTITY_ORIGIN", "1 2 3"}}},
	};
	int nSpawned = 0;
	for (const auto& Sample : lSamples)
		for (size_t k = 0; k < Sample.second.size(); k++)
			for (size_t n = 0; n <= Sample.second[k].second.size(); n++)
			{
				CKeyList lKeys = Sample.second;
				lKeys[k].second = lKeys[k].second.substr(0, n);
				int iObj = -1;
				try
				{
					// An engine exception is recorded with its class, key and cut length, and the
					// sweep goes on with the next length.
					iObj = Spawn(Sample.first, lKeys);
				}
				catch (CCException& _Ex)
				{
					ADD_FAILURE() << Sample.first << " " << lKeys[k].first << " cut to " << n << ": " << _Ex.GetExceptionText().Str();
					continue;
				}
				ASSERT_GT(iObj, 0) << Sample.first << " " << lKeys[k].first << " cut to " << n;
				nSpawned++;
				// The object may be gone after any call, so it is looked up again by index before
				// each use.
				if (CWObject* pObj = Obj(iObj))
					pObj->OnSpawnWorld();
				for (int Impulse = 0; Impulse <= 2 && Obj(iObj); Impulse++)
					S()->Message_SendToObject(CWObject_Message(OBJMSG_IMPULSE, Impulse), iObj);
				for (int t = 0; t < 3 && Obj(iObj); t++)
				{
					S()->m_GameTick++;
					Obj(iObj)->OnRefresh();
				}
				// Destroying the survivor keeps it from taking part in later runs.
				if (Obj(iObj))
					S()->Object_Destroy(iObj);
			}
	// Guards against a sweep that passes because it ran next to nothing.
	EXPECT_GT(nSpawned, 200);
}
