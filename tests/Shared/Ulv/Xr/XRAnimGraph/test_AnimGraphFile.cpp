// The graph file: the twenty entries of a one-state graph against golden bytes, read-back
// of everything written (also at the sizes real graphs reach), the reader's refusals
// with their messages, what ReadFile leaves after a failure, every truncation of a valid
// file, and the writer's fall-back name when the target cannot be written.
#include "AnimGraphTestSupport.h"

#include "ConsoleScope.h"
#include "TestSupport.h"
#include "WrittenBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <sys/stat.h>

using NAnimGraphTest::CEntry;
using NAnimGraphTest::FindEntry;
using NAnimGraphTest::IsEmptyGraph;
using NAnimGraphTest::MakeGraph;
using NAnimGraphTest::ReadEntries;
using NAnimGraphTest::WriteEntries;
using NTestSupport::CByteBuilder;
using NTestSupport::CConsoleScope;
using NTestSupport::CTempFolder;
using NTestSupport::RaisedOf;

namespace
{
// The graph of one Full state (no tree, no constants), one Full anim layer and only the
// start action, as the compiler makes it.
TPtr<CXRAG> MakeOneStateGraph()
{
	TPtr<CXRAG> spG = new CXRAG;
	spG->m_Name = "Hero";
	spG->m_lFullStates.SetLen(1);
	// Action 0 is the start action, so the actions of the first state begin at 1, although it has
	// none.
	spG->m_lFullStates[0].m_iBaseAction = 1;
	spG->m_lFullStates[0].m_iBaseConstant = 0;
	spG->m_lFullStates[0].m_iBaseAnimLayer = 0;
	spG->m_lFullStates[0].m_nAnimLayers = 1;
	spG->m_lFullAnimLayers.SetLen(1);
	spG->m_lFullAnimLayers[0].m_iAnim = 3;
	spG->m_lFullAnimLayers[0].m_iTimeProperty = 0;
	spG->m_liAnimLayersMap.SetLen(1);
	// Layers and actions are reached through maps from graph index to record, so even a single
	// record needs its map entry.
	spG->m_liAnimLayersMap[0] = 0;
	spG->m_lFullActions.SetLen(1);
	spG->m_lFullActions[0].m_iTargetState = 0;
	spG->m_liActionsMap.SetLen(1);
	spG->m_liActionsMap[0] = 0;
	spG->m_lActionHashEntries.SetLen(1);
	// The hash entry ties the exported name to action 0; name and hash must agree for lookups by
	// hash to work.
	NAnimGraphTest::SetHash(spG->m_lActionHashEntries[0], "STARTACTION", 0);
	spG->m_lExportedActionNames.SetLen(1);
	spG->m_lExportedActionNames[0] = "STARTACTION";
	spG->m_lExportedStateNames.SetLen(1);
	spG->m_lExportedStateNames[0] = "IDLE";
	return spG;
}

// MakeGraph with a Small record of each kind behind the maps.
TPtr<CXRAG> MakeFullAndSmallGraph()
{
	TPtr<CXRAG> spG = MakeGraph();
	// States have no map: Small ones are numbered after the Full ones. MakeGraph has two Full
	// states, so this becomes state 2.
	spG->m_lSmallStates.SetLen(1);
	spG->m_lSmallStates[0].m_Priority = 4;
	spG->m_lSmallStates[0].m_Flags[1] = 0x20;
	spG->m_lSmallAnimLayers.SetLen(1);
	spG->m_lSmallAnimLayers[0].m_iAnim = 8;
	spG->m_liAnimLayersMap.SetLen(3);
	// Map values below the number of Full records mean a Full record, and the rest count on into
	// the Small ones. With two Full layers the value 2 is Small layer 0; likewise action 4 follows
	// four Full actions.
	spG->m_liAnimLayersMap[2] = 2;
	spG->m_lSmallActions.SetLen(1);
	// Aims at the Small state, so that the reference crosses from one kind to the other.
	spG->m_lSmallActions[0].m_iTargetState = 2;
	spG->m_liActionsMap.SetLen(5);
	spG->m_liActionsMap[4] = 4;
	spG->m_lExportedStateNames.SetLen(3);
	spG->m_lExportedStateNames[2] = "Small";
	return spG;
}

// An entry with the record version 0x0100 that the writer uses. _n is the element count, or for
// NAME the length without its terminator.
CEntry E(const char* _pName, int32 _n, std::vector<uint8> _lData = {})
{
	return CEntry{_pName, _n, 0x0100, _lData};
}

// The twenty entries of MakeOneStateGraph, laid out by the file's entry and record
// tables.
std::vector<CEntry> OneStateEntries()
{
	// Numbers are little-endian. A stored string is a 4-byte length, the characters and a zero
	// byte, with the zero not counted: 0x0B for the eleven letters of STARTACTION. NAME alone has
	// no length in front, as its entry carries it. Empty tables are written too, as entries with
	// count 0.
	return {
		E("NAME", 4, {'H', 'e', 'r', 'o', 0}),
		E("FULLSTATES", 1,
			{0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0x00,
				0x00, 0x01, 0x00}),
		E("SMALLSTATES", 0),
		E("FULLANIMLAYERS", 1, {0x03, 0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F}),
		E("SMALLANIMLAYERS", 0),
		E("ANIMLAYERSMAP", 1, {0, 0}),
		E("FULLACTIONS", 1, {0x00, 0x00, 0xFF, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x00, 0xFF}),
		E("SMALLACTIONS", 0),
		E("ACTIONSMAP", 1, {0, 0}),
		E("NODES", 0),
		E("EFFECTS", 0),
		E("CALLBACKPARAMS", 0),
		E("STATECONSTANTS", 0),
		E("ACTIONHASHENTRIES", 1, {0x51, 0x64, 0x39, 0xCC, 0x00, 0x00, 0xFF, 0xFF}),
		E("EXPORTEDACTIONNAMES", 1, {0x0B, 0, 0, 0, 'S', 'T', 'A', 'R', 'T', 'A', 'C', 'T', 'I', 'O', 'N', 0}),
		E("EXPORTEDSTATENAMES", 1, {0x04, 0, 0, 0, 'I', 'D', 'L', 'E', 0}),
		E("EXPORTEDPROPERTYNAMES", 0),
		E("EXPORTEDOPERATORNAMES", 0),
		E("EXPORTEDEFFECTNAMES", 0),
		E("EXPORTEDSTATECONSTNAMES", 0),
	};
}

// The graph's file as entries, through WriteFile.
std::vector<CEntry> WrittenEntries(const CXRAG& _G, const CTempFolder& _Temp)
{
	const std::string Path = _Temp / "written.xag";
	// EXPECT and not ASSERT, because an ASSERT needs a function that returns nothing.
	EXPECT_TRUE(_G.WriteFile(CStr(Path.c_str())));
	return ReadEntries(Path);
}

TEST(AnimGraphFile, OneStateGraphWritesTheTwentyEntries)
{
	CTempFolder Temp;
	TPtr<CXRAG> spG = MakeOneStateGraph();
	const std::string Path = Temp / "hero.xag";
	ASSERT_TRUE(spG->WriteFile(CStr(Path.c_str())));
	// Compared entry by entry first, so that a difference shows up by table before the whole files
	// are compared.
	EXPECT_EQ(ReadEntries(Path), OneStateEntries());

	// Byte for byte the data file that Create (name, 3, no compression, settings 1) makes
	// of those entries.
	WriteEntries(Temp / "expected.xag", OneStateEntries());
	EXPECT_EQ(NTestSupport::ReadFile(Path), NTestSupport::ReadFile(Temp / "expected.xag"));
	// The log takes its name from the target, with the direction in brackets; reading leaves one
	// of its own.
	EXPECT_TRUE(std::filesystem::exists(Temp / "hero (Write).log"));
	// A successful write leaves no temporary file behind.
	EXPECT_FALSE(std::filesystem::exists(Path + ".tmp"));

	// Read back, the graph writes the same entries again.
	TPtr<CXRAG> spRead = new CXRAG;
	ASSERT_TRUE(spRead->ReadFile(CStr(Path.c_str())));
	EXPECT_EQ(WrittenEntries(*spRead, Temp), OneStateEntries());
	// The hash of STARTACTION, stored above as the bytes 51 64 39 CC.
	EXPECT_EQ(spRead->GetActionIndexFromHash(0xCC396451), 0);
	EXPECT_EQ(std::string(spRead->GetExportedStateName(0).Str()), "IDLE");
	EXPECT_TRUE(std::filesystem::exists(Temp / "hero (Read).log"));
}

TEST(AnimGraphFile, EveryTableReadsBackWithSmallRecordsAndWithoutDebugMessages)
{
	CTempFolder Temp;
	TPtr<CXRAG> spG = MakeFullAndSmallGraph();
	// One slot for each of the five actions, to show that the file has no place for these
	// messages.
	spG->m_lActionDebugMessages.SetLen(5);
	spG->m_lActionDebugMessages[1] = "not stored";
	// With false the check returns its finding as text, and an empty text means consistent. With
	// true it raises instead, as the refusal test uses it.
	ASSERT_EQ(std::string(spG->CheckConsistency(false).Str()), "");
	const std::string Path = Temp / "hero.xag";
	ASSERT_TRUE(spG->WriteFile(CStr(Path.c_str())));
	const std::vector<CEntry> lWritten = ReadEntries(Path);
	ASSERT_EQ(lWritten.size(), 20u);
	// A table without elements would round-trip trivially, so each one must hold something for the
	// comparison to mean anything.
	for (const CEntry& Entry : lWritten)
		EXPECT_TRUE(Entry.m_Name == "NAME" || Entry.m_User1 > 0) << Entry.m_Name << " holds an element";

	TPtr<CXRAG> spRead = new CXRAG;
	ASSERT_TRUE(spRead->ReadFile(CStr(Path.c_str())));
	EXPECT_EQ(WrittenEntries(*spRead, Temp), lWritten);
	EXPECT_EQ(spRead->m_lActionDebugMessages.Len(), 0);
	// Index 2 lies past the two Full states, so these getters have to pick the Small records.
	EXPECT_EQ(spRead->GetState(2)->GetPriority(), 4);
	EXPECT_EQ(spRead->GetState(2)->GetFlags(1), 0x20u);
	EXPECT_EQ(spRead->GetAnimLayer(2)->GetAnimIndex(), 8);
	EXPECT_EQ(spRead->GetAction(4)->GetTargetState(), 2);
	// The type of a constant has to survive as well as its bits, or 16 would be read back as a
	// float.
	EXPECT_EQ(spRead->m_lStateConstants[1].m_Value.m_Type, XRAG_TYPEDVALUE_UINT32);
	EXPECT_EQ(spRead->m_lStateConstants[1].m_Value.ToInt(), 0x10u);
	EXPECT_EQ(std::string(spRead->GetEffectNameFromID(3).Str()), "Sound");
}

// A graph of the size large characters reach: 2000 states of four actions, a tree of
// three nodes and two constants each.
TEST(AnimGraphFile, LargeGraphReadsBack)
{
	const int nStates = 2000, nActionsPerState = 4;
	TPtr<CXRAG> spG = new CXRAG;
	CXRAG& G = *spG;
	G.m_Name = "Large";
	// The start action plus four for each state: 1 + 2000 * 4 = 8001, well below the 16-bit limit
	// of 32767.
	const int nActions = 1 + nStates * nActionsPerState;
	G.m_lFullStates.SetLen(nStates);
	G.m_lFullAnimLayers.SetLen(nStates);
	G.m_liAnimLayersMap.SetLen(nStates);
	G.m_lFullActions.SetLen(nActions);
	G.m_liActionsMap.SetLen(nActions);
	G.m_lActionHashEntries.SetLen(nActions);
	G.m_lExportedActionNames.SetLen(nActions);
	G.m_lExportedStateNames.SetLen(nStates);
	G.m_lNodes.SetLen(nStates * 3);
	G.m_lCallbackParams.SetLen(nStates * 3);
	G.m_lStateConstants.SetLen(nStates * 2);
	G.m_lFullActions[0].m_iTargetState = 0;
	NAnimGraphTest::SetHash(G.m_lActionHashEntries[0], "STARTACTION", 0);
	G.m_lExportedActionNames[0] = "STARTACTION";
	for (int i = 0; i < nActions; i++)
		G.m_liActionsMap[i] = int16(i);
	for (int s = 0; s < nStates; s++)
	{
		CXRAG_State_Full& S = G.m_lFullStates[s];
		S.m_iBaseNode = int16(s * 3);
		// Each state owns four consecutive actions. State 1999 starts at 1 + 1999 * 4 = 7997 and
		// ends at 8000, the last index.
		S.m_iBaseAction = int16(1 + s * nActionsPerState);
		S.m_iBasePropertyParam = int16(s * 3);
		S.m_iBaseConstant = int16(s * 2);
		S.m_nConstants = 2;
		S.m_iBaseAnimLayer = int16(s);
		S.m_nAnimLayers = 1;
		G.m_liAnimLayersMap[s] = int16(s);
		// The animation index equals the state number, which makes the lookup through an action
		// easy to predict further down.
		G.m_lFullAnimLayers[s].m_iAnim = int16(s);
		G.m_lExportedStateNames[s] = CStr("State_%d", s);
		// Each state stores the same branch numbers, nodes 1 and 2 and actions 0 to 3. Its base
		// node and base action are what set its tree apart from the others.
		G.m_lNodes[s * 3 + 0] = CXRAG_ConditionNode(1, 0, 3, 2, 1, 2, 0.5f);
		G.m_lNodes[s * 3 + 1] = CXRAG_ConditionNode(2, 1, 1, 0, XRAG_BRANCH_ACTION, XRAG_BRANCH_ACTION + 1, 1.0f);
		G.m_lNodes[s * 3 + 2] = CXRAG_ConditionNode(3, 2, 1, 1, XRAG_BRANCH_ACTION + 2, XRAG_BRANCH_ACTION + 3, 2.0f);
		for (int k = 0; k < 3; k++)
			G.m_lCallbackParams[s * 3 + k] = fp32(s) + fp32(k) / 4.0f;
		// The type assigned decides the type stored, so each state has one floating-point and one
		// integer constant.
		G.m_lStateConstants[s * 2 + 0].m_Value = fp32(s);
		G.m_lStateConstants[s * 2 + 1].m_Value = uint32(s);
		for (int a = 0; a < nActionsPerState; a++)
		{
			const int iAction = 1 + s * nActionsPerState + a;
			// Targets run on to the following states and wrap at the end: action 3 of state 1999
			// leads to 2003 % 2000 = 3.
			G.m_lFullActions[iAction].m_iTargetState = int16((s + a + 1) % nStates);
			const CStr Name("State_%d.Action_%d", s, a);
			// Hashed from the same text that is exported, so that name and hash stay in step.
			NAnimGraphTest::SetHash(G.m_lActionHashEntries[iAction], Name.Str(), int16(iAction));
			G.m_lExportedActionNames[iAction] = Name;
		}
	}
	ASSERT_EQ(std::string(G.CheckConsistency(false).Str()), "");

	CTempFolder Temp;
	const std::string Path = Temp / "large.xag";
	ASSERT_TRUE(G.WriteFile(CStr(Path.c_str())));
	TPtr<CXRAG> spRead = new CXRAG;
	ASSERT_TRUE(spRead->ReadFile(CStr(Path.c_str())));
	EXPECT_EQ(spRead->GetNumStates(), nStates);
	EXPECT_EQ(spRead->GetNumActions(), nActions);
	EXPECT_EQ(spRead->GetNumNodes(), nStates * 3);
	EXPECT_EQ(spRead->GetNumCallbackParams(), nStates * 3);
	EXPECT_EQ(spRead->GetNumStateConstants(), nStates * 2);
	// Looked up in lower case although the name was written "State_1999.Action_3": the hash
	// ignores case. The result is the last action, 8000.
	EXPECT_EQ(spRead->GetActionIndexFromHash(StringToHash("state_1999.action_3")), nActions - 1);
	// Goes from the action to its target state and on to that state's animation. The target is
	// state 3, and its animation has the same number.
	EXPECT_EQ(spRead->GetExportedActionAnimIndex(int16(nActions - 1)), (1999 + 3 + 1) % nStates);
	EXPECT_EQ(WrittenEntries(*spRead, Temp), ReadEntries(Path));
}

TEST(AnimGraphFile, NameOfTheLongestLengthRoundTrips)
{
	CTempFolder Temp;
	TPtr<CXRAG> spG = MakeOneStateGraph();
	// 251 characters and the terminator make 252 bytes. The graph name is stored as just that,
	// while a name in a table has its 4-byte length in front.
	const std::string Name(251, 'n');
	spG->m_Name = Name.c_str();
	spG->m_lExportedStateNames[0] = Name.c_str();
	const std::string Path = Temp / "long.xag";
	ASSERT_TRUE(spG->WriteFile(CStr(Path.c_str())));
	std::vector<CEntry> lEntries = ReadEntries(Path);
	EXPECT_EQ(lEntries[0].m_User1, 251);
	EXPECT_EQ(lEntries[0].m_Data.size(), 252u);
	EXPECT_EQ(FindEntry(lEntries, "EXPORTEDSTATENAMES")->m_Data.size(), 4u + 252u);
	TPtr<CXRAG> spRead = new CXRAG;
	ASSERT_TRUE(spRead->ReadFile(CStr(Path.c_str())));
	EXPECT_EQ(std::string(spRead->m_Name.Str()), Name);
	EXPECT_EQ(std::string(spRead->GetExportedStateName(0).Str()), Name);
}

// ---------------------------------------------------------------------------------
// Refusals
// ---------------------------------------------------------------------------------
struct CReadCase
{
	// Names the case in failure messages; the reader never sees it.
	const char* m_pWhat;
	// Alters the entries of a good file in place, so that each case differs from a readable file
	// by this change alone.
	std::function<void(std::vector<CEntry>&)> m_Change;
	std::string m_Message;  // "" when the file reads
	// Part of the place the error must name; "" fits any place.
	const char* m_pFunction;
};

// Drops the first entry of that name and leaves the order of the others; without a match nothing
// changes.
void Remove(std::vector<CEntry>& _lEntries, const char* _pName)
{
	for (size_t i = 0; i < _lEntries.size(); i++)
		if (_lEntries[i].m_Name == _pName)
		{
			_lEntries.erase(_lEntries.begin() + long(i));
			// Leaves at once, since the erase has shifted the entries the loop was walking over.
			return;
		}
}

// Gives the entry another record version. The entry has to be in the list.
void SetVersion(std::vector<CEntry>& _lEntries, const char* _pName, int32 _Version)
{
	FindEntry(_lEntries, _pName)->m_User2 = _Version;
}

std::vector<CReadCase> ReadCases()
{
	std::vector<CReadCase> lCases;
	// The entries a file cannot do without. The exported name tables are not among them: a file
	// without state names is read in a later test.
	const char* const lpRequired[] = {"NAME", "FULLSTATES", "SMALLSTATES", "FULLANIMLAYERS", "SMALLANIMLAYERS",
		"ANIMLAYERSMAP", "FULLACTIONS", "SMALLACTIONS", "ACTIONSMAP", "NODES", "EFFECTS", "CALLBACKPARAMS",
		"STATECONSTANTS", "ACTIONHASHENTRIES"};
	// The pointer is captured by value and refers to a literal, so it is still good when the case
	// runs long after this loop.
	for (const char* pName : lpRequired)
		lCases.push_back({pName, [pName](std::vector<CEntry>& _l) { Remove(_l, pName); },
			std::string("No ") + pName + " entry found.", "CXRAG::Read"});

	// Each record kind refuses another layout under its own name; the maps, the
	// parameters and the plain name tables are read whatever their version.
	struct CVersionCase
	{
		const char* m_pEntry;
		// Null when the entry reads in spite of the other version.
		const char* m_pFunction;
	};
	const CVersionCase lVersions[] = {
		{"FULLSTATES", "CXRAG_State::Read"},
		{"SMALLSTATES", "CXRAG_State::Read"},
		{"FULLANIMLAYERS", "CXRAG_StateAnim::Read"},
		{"SMALLANIMLAYERS", "CXRAG_StateAnim::Read"},
		{"FULLACTIONS", "CXRAG_Action::Read"},
		{"SMALLACTIONS", "CXRAG_Action::Read"},
		{"NODES", "CXRAG_AnimInstance::Read"},
		{"EFFECTS", "CXRAG_AnimInstance::Read"},
		{"STATECONSTANTS", "CXRAG_AnimInstance::Read"},
		{"ACTIONHASHENTRIES", "CXRAG_Action::Read"},
		{"EXPORTEDPROPERTYNAMES", "CXRAG_Action::Read"},
		{"EXPORTEDSTATECONSTNAMES", "CXRAG_Action::Read"},
		{"ANIMLAYERSMAP", nullptr},
		{"ACTIONSMAP", nullptr},
		{"CALLBACKPARAMS", nullptr},
		{"EXPORTEDACTIONNAMES", nullptr},
		{"EXPORTEDSTATENAMES", nullptr},
	};
	// V is copied into the lambda because the table is gone once this function returns. The
	// version appears in the message as four hex digits.
	for (const CVersionCase& V : lVersions)
		lCases.push_back({V.m_pEntry, [V](std::vector<CEntry>& _l) { SetVersion(_l, V.m_pEntry, 0x0101); },
			V.m_pFunction ? "Unsupported version 0101" : "", V.m_pFunction ? V.m_pFunction : ""});

	// The version counts only when there is a record to read, so an empty table passes with any.
	lCases.push_back({"an empty table of another version",
		[](std::vector<CEntry>& _l) {
			CEntry& Small = *FindEntry(_l, "SMALLSTATES");
			Small = E("SMALLSTATES", 0);
			Small.m_User2 = 0x0101;
		},
		"", ""});
	// Entries are looked for onwards from the last one found. SMALLSTATES now stands where
	// FULLANIMLAYERS was, so by the time the latter is wanted it has been passed.
	lCases.push_back({"entries out of order",
		[](std::vector<CEntry>& _l) { std::swap(*FindEntry(_l, "SMALLSTATES"), *FindEntry(_l, "FULLANIMLAYERS")); },
		"No FULLANIMLAYERS entry found.", "CXRAG::Read"});
	// The good file has two Full states of 28 bytes each, hence 56 bytes. Three would need 84, and
	// a negative count is turned down by the same check.
	lCases.push_back({"a negative count", [](std::vector<CEntry>& _l) { FindEntry(_l, "FULLSTATES")->m_User1 = -1; },
		"Entry FULLSTATES: -1 elements cannot be held by its 56 bytes.", "CXRAG::Read"});
	lCases.push_back({"a count beyond the entry", [](std::vector<CEntry>& _l) { FindEntry(_l, "FULLSTATES")->m_User1 = 3; },
		"Entry FULLSTATES: 3 elements cannot be held by its 56 bytes.", "CXRAG::Read"});
	lCases.push_back({"a count beyond 16-bit indices",
		[](std::vector<CEntry>& _l) {
			CEntry& Map = *FindEntry(_l, "CALLBACKPARAMS");
			// The data grows along with the count, 4 bytes for each value, so that only the index
			// limit can refuse it and not the size check.
			Map.m_User1 = 32768;
			Map.m_Data.assign(size_t(32768) * 4, 0);
		},
		"Entry CALLBACKPARAMS: 32768 elements are more than a graph addresses (32767).", "CXRAG::Read"});
	// The two nodes read in full; the entry is refused because something is left over.
	lCases.push_back({"bytes after the records", [](std::vector<CEntry>& _l) { FindEntry(_l, "NODES")->m_Data.push_back(0); },
		"Entry NODES: 1 bytes follow its 2 elements.", "CXRAG::Read"});
	lCases.push_back({"a string length above 255",
		[](std::vector<CEntry>& _l) {
			CEntry& Names = *FindEntry(_l, "EXPORTEDSTATENAMES");
			Names.m_User1 = 1;
			// The data is long enough for 300 characters and a terminator, so the limit of 255 is
			// what stops it.
			Names.m_Data = CByteBuilder().U32(300).m_Bytes;
			Names.m_Data.resize(4 + 301, 'x');
		},
		"Stored string length 300 exceeds 255.", "CXRAG::ReadStoredString"});
	lCases.push_back({"a string past its entry",
		[](std::vector<CEntry>& _l) {
			CEntry& Names = *FindEntry(_l, "EXPORTEDEFFECTNAMES");
			// The low byte of the first length, raised from 5 to 40. That is within 255, but
			// beyond what the entry holds.
			Names.m_Data[0] = 40; // "Sound" says 40 characters
		},
		"Stored string of length 40 runs past the end of its data.", "CXRAG::ReadStoredString"});
	lCases.push_back({"a record cut short",
		[](std::vector<CEntry>& _l) {
			CEntry& Names = *FindEntry(_l, "EXPORTEDOPERATORNAMES");
			// Takes away the terminator of the last name. The error then comes from the file
			// layer, so the test looks only for a part of its text.
			Names.m_Data.pop_back();
		},
		"Read past end of file", ""});
	// The low byte of the start action's target state. The file itself reads, and only the
	// consistency check finds that state 9 does not exist beside states 0 to 2.
	lCases.push_back({"an inconsistent graph",
		[](std::vector<CEntry>& _l) { FindEntry(_l, "FULLACTIONS")->m_Data[0] = 9; },
		"Inconsistent AnimGraph data. Invalid state 9 referenced from start action (range is 0-2).",
		"AnimGraph::CheckConsistency()"});
	return lCases;
}

TEST(AnimGraphFile, ReaderRefusalsLeaveAnEmptyGraphAndTheReadLog)
{
	CTempFolder Temp;
	const std::string Good = Temp / "good.xag";
	ASSERT_TRUE(MakeFullAndSmallGraph()->WriteFile(CStr(Good.c_str())));
	const std::vector<CEntry> lGood = ReadEntries(Good);
	const std::string Path = Temp / "case.xag", Log = Temp / "case (Read).log";

	for (const CReadCase& Case : ReadCases())
	{
		// A fresh copy each time, so that changes do not add up from case to case.
		std::vector<CEntry> lEntries = lGood;
		Case.m_Change(lEntries);
		WriteEntries(Path, lEntries);

		// Read and the check raise the message.
		TPtr<CXRAG> spG = new CXRAG;
		// Returns the message and the place it was raised from. Both steps run inside it because
		// an inconsistent graph passes Read and fails only in the check.
		const auto Raised = RaisedOf([&] {
			CDataFile DFile;
			DFile.Open(Path.c_str());
			spG->Read(&DFile);
			spG->CheckConsistency(true);
		});
		if (Case.m_Message.find("Read past end") == 0)
			EXPECT_NE(Raised.first.find("Read past end"), std::string::npos) << Case.m_pWhat << ": " << Raised.first;
		else
			EXPECT_EQ(Raised.first, Case.m_Message) << Case.m_pWhat;
		// With "" the search succeeds at position 0, so cases without a known place pass here.
		EXPECT_NE(Raised.second.find(Case.m_pFunction), std::string::npos) << Case.m_pWhat << ": " << Raised.second;

		// ReadFile reports it, leaves the graph empty and still writes the read log.
		std::filesystem::remove(Log);
		CConsoleScope Con;
		// Starts from a filled graph, so that an empty one afterwards shows that the failure
		// cleared it.
		TPtr<CXRAG> spFile = MakeGraph();
		const bool bRead = spFile->ReadFile(CStr(Path.c_str()));
		// Reading succeeds exactly in the cases that expect no message.
		EXPECT_EQ(bRead, Case.m_Message.empty()) << Case.m_pWhat;
		EXPECT_TRUE(std::filesystem::exists(Log)) << Case.m_pWhat;
		if (!bRead)
		{
			EXPECT_TRUE(IsEmptyGraph(*spFile)) << Case.m_pWhat;
			EXPECT_TRUE(Con.Has("Error while reading '" + Path + "'.")) << Case.m_pWhat;
			// The log is written after the graph was emptied: no name and no states, rather than
			// the half-read content.
			const std::string Head = "AnimGraph \r\n{\r\n   nStates = 0\r\n";
			EXPECT_EQ(NTestSupport::ReadFile(Log).substr(0, Head.size()), Head) << Case.m_pWhat;
		}
	}
}

TEST(AnimGraphFile, MissingStateNamesHideTheLaterNameTables)
{
	CTempFolder Temp;
	const std::string Path = Temp / "names.xag";
	ASSERT_TRUE(MakeGraph()->WriteFile(CStr(Path.c_str())));
	std::vector<CEntry> lEntries = ReadEntries(Path);
	Remove(lEntries, "EXPORTEDSTATENAMES");
	WriteEntries(Path, lEntries);
	TPtr<CXRAG> spG = new CXRAG;
	ASSERT_TRUE(spG->ReadFile(CStr(Path.c_str())));
	// Action names are stored before the missing entry and still arrive. The tables after it are
	// in the file but stay unread, and the graph is accepted without them.
	EXPECT_EQ(spG->m_lExportedActionNames.Len(), 4);
	EXPECT_EQ(spG->m_lExportedStateNames.Len(), 0);
	EXPECT_EQ(spG->m_lExportedPropertyNames.Len(), 0);
	EXPECT_EQ(spG->m_lExportedOperatorNames.Len(), 0);
	EXPECT_EQ(spG->m_lExportedEffectNames.Len(), 0);
	EXPECT_EQ(spG->m_lExportedStateConstNames.Len(), 0);
	EXPECT_EQ(spG->GetNumStates(), 2);
}

TEST(AnimGraphFile, EveryTruncationGivesAnEmptyGraph)
{
	CTempFolder Temp;
	const std::string Good = Temp / "good.xag";
	ASSERT_TRUE(MakeFullAndSmallGraph()->WriteFile(CStr(Good.c_str())));
	const std::string Whole = NTestSupport::ReadFile(Good);
	// Guards the loop: a file that came out nearly empty would make it pass without testing much.
	ASSERT_GT(Whole.size(), 500u);
	const std::string Path = Temp / "cut.xag";
	CConsoleScope Con;
	// From the empty file up to one that lacks only its last byte; none of them may read.
	for (size_t n = 0; n < Whole.size(); n++)
	{
		NTestSupport::WriteFile(Path, Whole.substr(0, n));
		// One console serves the whole loop, so the message of the previous length must not count
		// for this one.
		Con.m_lLines.clear();
		TPtr<CXRAG> spG = MakeGraph();
		EXPECT_FALSE(spG->ReadFile(CStr(Path.c_str()))) << n;
		EXPECT_TRUE(IsEmptyGraph(*spG)) << n;
		EXPECT_TRUE(Con.Has("Error while reading '" + Path + "'.")) << n;
	}
	// A file that does not exist fails by the return value too, without raising.
	EXPECT_FALSE(TPtr<CXRAG>(new CXRAG)->ReadFile(CStr((Temp / "absent.xag").c_str())));
}

// ---------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------
TEST(AnimGraphFile, UnwritableTargetFallsBackToTheCopyName)
{
	CTempFolder Temp;
	TPtr<CXRAG> spG = MakeGraph();
	// A folder where the file should be cannot be replaced.
	const std::string Target = Temp / "hero.xag", Copy = Temp / "hero (Copy).xag";
	std::filesystem::create_directory(Target);
	{
		// Each attempt has a console of its own, so that the messages of the two do not mix.
		CConsoleScope Con;
		// False although the copy gets written: the result speaks of the name that was asked for.
		EXPECT_FALSE(spG->WriteFile(CStr(Target.c_str())));
		EXPECT_TRUE(Con.Has("Error while writing '" + Target + "'. Trying alternate name '" + Copy + "'."));
		EXPECT_FALSE(Con.Has("Error while writing '" + Copy + "'."));
	}
	EXPECT_TRUE(std::filesystem::is_directory(Target));
	TPtr<CXRAG> spCopy = new CXRAG;
	ASSERT_TRUE(spCopy->ReadFile(CStr(Copy.c_str())));
	EXPECT_EQ(ReadEntries(Copy).size(), 20u);
	// The log keeps the name of the requested target, not of the copy.
	EXPECT_TRUE(std::filesystem::exists(Temp / "hero (Write).log"));

	// When the copy cannot be written either, both failures are reported.
	std::filesystem::remove(Copy);
	// Blocks the second name in the same way as the first, so that nothing can be written.
	std::filesystem::create_directory(Copy);
	{
		CConsoleScope Con;
		EXPECT_FALSE(spG->WriteFile(CStr(Target.c_str())));
		EXPECT_TRUE(Con.Has("Error while writing '" + Target + "'. Trying alternate name '" + Copy + "'."));
		EXPECT_TRUE(Con.Has("Error while writing '" + Copy + "'."));
	}
	EXPECT_TRUE(std::filesystem::is_directory(Copy));
	// Failed writes have to clean up after themselves as well, under either name.
	for (const auto& Item : std::filesystem::directory_iterator(Temp.m_Path))
		EXPECT_NE(Item.path().extension(), ".tmp") << "no temporary file is left: " << Item.path();
}

// A write-protected graph is kept as it is and the graph goes to the copy name; an
// ordinary one is replaced.
TEST(AnimGraphFile, WriteProtectedTargetIsKept)
{
	CTempFolder Temp;
	// The unprivileged run below must be able to create the copy in this folder.
	ASSERT_EQ(chmod(Temp.m_Path.c_str(), 0777), 0);
	const std::string Target = Temp / "hero.xag", Copy = Temp / "hero (Copy).xag";
	NTestSupport::WriteFile(Target, "old graph");
	ASSERT_EQ(chmod(Target.c_str(), 0444), 0);
	// Root may write to a file whatever its mode, so the protection shows only without privileges.
	const std::string Text = NTestSupport::RunUnprivileged([&] {
		CConsoleScope Con;
		const bool bWritten = MakeGraph()->WriteFile(CStr(Target.c_str()));
		std::string Lines;
		for (const std::string& Line : Con.m_lLines)
			Lines += "|" + Line;
		return std::string(bWritten ? "true" : "false") + Lines;
	});
	EXPECT_NE(Text.find("false"), std::string::npos) << Text;
	EXPECT_NE(Text.find("|Error while writing '" + Target + "'. Trying alternate name '" + Copy + "'."), std::string::npos)
		<< Text;
	// In a folder open to writing, a rename would replace the file in spite of mode 0444, so a
	// writer that works that way has to look at the mode itself.
	EXPECT_EQ(NTestSupport::ReadFile(Target), "old graph");
	EXPECT_EQ(ReadEntries(Copy).size(), 20u);

	// With the write permission back, the same target is replaced and now holds a full graph.
	ASSERT_EQ(chmod(Target.c_str(), 0644), 0);
	EXPECT_TRUE(MakeGraph()->WriteFile(CStr(Target.c_str())));
	EXPECT_EQ(ReadEntries(Target).size(), 20u);
}

TEST(AnimGraphFile, WriterRefusesTablesBeyondTheIndexRange)
{
	CTempFolder Temp;
	TPtr<CXRAG> spG = MakeOneStateGraph();
	// One more than a signed 16-bit index can count, 32767 being its largest value.
	spG->m_lCallbackParams.SetLen(32768);
	// Calls Write directly to get at the raised message, which names the table and its size.
	const auto Raised = RaisedOf([&] {
		CDataFile DFile;
		DFile.Create((Temp / "big.xag").c_str(), 3, COMPRESSTYPE_NONE, COMPRESSLEVEL_NORMAL);
		spG->Write(&DFile);
	});
	EXPECT_EQ(Raised.first, "Table CALLBACKPARAMS holds 32768 entries; a graph addresses at most 32767.");
	// Exactly at the limit the same table has to pass.
	spG->m_lCallbackParams.SetLen(32767);
	for (int i = 0; i < 32767; i++)
		spG->m_lCallbackParams[i] = 0.0f; // written and dumped: every entry a value
	CConsoleScope Con;
	EXPECT_TRUE(spG->WriteFile(CStr((Temp / "edge.xag").c_str())));
}
} // namespace
