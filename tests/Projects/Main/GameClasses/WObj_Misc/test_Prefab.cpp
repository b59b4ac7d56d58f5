// The prefab: independent names per copy, the main entity's keys and impulses, the
// adoption of exactly what the copy spawned, and world names that would leave the
// worlds folder.
#include "MessageRecorder.h"
#include "SystemObjectsSupport.h"

#include "WObj_Sys/WObj_LevelScripts.h"

#include "MDataFile.h"

#include <filesystem>

using namespace NSysTest;
typedef CWObject_MsgRecorder R;

namespace
{
class Prefab : public CSystemWorld
{
public:
	void SetUp() override
	{
		CSystemWorld::SetUp();
		R::ms_lReceived.clear();
	}
	// A world file holding only entities, under the data folder's WORLDS.
	void WriteWorld(const char* _pName, const std::vector<CKeyList>& _lEntities)
	{
		const std::string Path = m_Temp.m_Path + "/data/WORLDS/" + _pName;
		std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
		CDataFile DFile;
		DFile.Create(Path.c_str());
		DFile.BeginEntry("OBJECTATTRIBS");
		TPtr<CCFile> spFile = DFile.GetFile();
		for (const CKeyList& Keys : _lEntities)
		{
			spCRegistry spKeys = new CRegistry_Dynamic;
			for (const auto& Key : Keys)
				spKeys->AddKey(Key.first.c_str(), Key.second.c_str());
			spKeys->Write(spFile.Get());
		}
		DFile.EndEntry(int32(_lEntities.size()), 0);
		DFile.Close();
	}
};
} // namespace

TEST_F(Prefab, TwoCopiesGetTheirOwnNamesAndMainEntities)
{
	WriteWorld("Door.XW", {{{"CLASSNAME", "MsgRecorder"}, {"TARGETNAME", "door"}}, {{"CLASSNAME", "MsgRecorder"}, {"TARGETNAME", "frame"}}});
	const int iOutsider = Recorder(S(), "Outsider", CVec3Dfp32(0, 0, 0));
	CWObject_Prefab* pA = As<CWObject_Prefab>(Spawn("Prefab", {{"PREFAB", "Door"}, {"MAINENTITY", "door"}, {"MAINENTITY_ORIGIN", "7 8 9"}}));
	CWObject_Prefab* pB = As<CWObject_Prefab>(Spawn("Prefab", {{"PREFAB", "Door"}, {"MAINENTITY", "door"}}));
	ASSERT_TRUE(pA && pB);
	const std::string NameA = std::to_string(pA->m_iObject) + "_DOOR", NameB = std::to_string(pB->m_iObject) + "_DOOR";
	const int iDoorA = S()->Object_FindTarget(NameA.c_str());
	const int iDoorB = S()->Object_FindTarget(NameB.c_str());
	ASSERT_GT(iDoorA, 0);
	ASSERT_GT(iDoorB, 0);
	EXPECT_NE(iDoorA, iDoorB);
	EXPECT_EQ(pA->m_lspMainEntityKeys.Len(), 0);
	// MAINENTITY_ORIGIN reached the main entity as ORIGIN.
	EXPECT_EQ(S()->Object_GetPosition(iDoorA), CVec3Dfp32(7, 8, 9));
	// Everything each copy spawned is its child, and nothing else.
	EXPECT_EQ(S()->Object_GetParent(iDoorA), pA->m_iObject);
	EXPECT_EQ(S()->Object_GetParent(iDoorB), pB->m_iObject);
	EXPECT_GT(S()->Object_FindTarget((std::to_string(pA->m_iObject) + "_FRAME").c_str()), 0);
	EXPECT_EQ(S()->Object_GetNumChildren(pA->m_iObject, false), 2);
	EXPECT_LE(S()->Object_GetParent(iOutsider), 0);

	EXPECT_EQ(pB->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 4)), 1);
	const std::vector<R::CReceived> l = R::Of(OBJMSG_IMPULSE);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_iObj, iDoorB);
	EXPECT_EQ(l[0].m_Param0, 4);
}

TEST_F(Prefab, WorldNamesOutsideTheWorldsFolderAreRefused)
{
	struct
	{
		const char* m_pName;
		bool m_bSafe;
	} lCases[] = {{"Door", true}, {"Sub/Door.XW", true}, {"a..b", true}, {"../Door", false}, {"Sub\\..\\..\\x", false},
		{"..", false}, {"/etc/passwd", false}, {"\\x", false}, {"C:\\x", false}, {"", false}};
	for (const auto& Case : lCases)
		EXPECT_EQ(CWObject_Prefab::IsSafeWorldName(Case.m_pName), Case.m_bSafe) << Case.m_pName;
	const int nBefore = S()->Object_GetNumObjects();
	ASSERT_TRUE(Spawn("Prefab", {{"PREFAB", "../../Door"}}) > 0);
	EXPECT_TRUE(ConsoleHas("\xA7" "cf80WARNING: (CWObject_Prefab) ../../Door: the prefab world must be a name inside the worlds folder, refused."));
	EXPECT_LE(S()->Object_GetNumObjects(), nBefore + 1);
	// A missing prefab world is warned about; the prefab stays and the name prefix is
	// popped.
	const CStr Prefix = S()->World_GetNamePrefix();
	EXPECT_GT(Spawn("Prefab", {{"PREFAB", "Missing"}}), 0);
	EXPECT_EQ(std::string(S()->World_GetNamePrefix().Str() ? S()->World_GetNamePrefix().Str() : ""),
		std::string(Prefix.Str() ? Prefix.Str() : ""));
	int nWarnings = 0;
	for (const auto& Line : m_Con.m_lLines)
		nWarnings += Line.rfind("\xA7" "cf80WARNING: (CWObject_Prefab) Missing could not be spawned: ", 0) == 0;
	EXPECT_EQ(nWarnings, 1);
}
