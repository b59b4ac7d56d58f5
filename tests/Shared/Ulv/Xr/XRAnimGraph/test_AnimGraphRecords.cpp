// The stored records of the compiled graph against golden bytes laid out by the graph
// file's record tables, their read-back, their version refusals, and the graph's
// lookups with their edge cases.
#include "AnimGraphTestSupport.h"

#include "TestSupport.h"
#include "WrittenBytes.h"

#include <gtest/gtest.h>

#include <functional>

using NTestSupport::MessageOf;
using NTestSupport::RaisedOf;
using NTestSupport::WrittenBytes;

namespace
{
// Writes a record, reads the bytes back into a fresh one (version 0x0100) and writes that
// again: both writes must give the golden bytes.
struct CRecordCase
{
	// Shown when a comparison fails, since all the records run through one loop in a single test.
	const char* m_pKind;
	std::function<std::vector<uint8>()> m_Write;
	// Takes the stored bytes as input, so the reader can be fed the golden bytes instead of what
	// the writer has just produced.
	std::function<std::vector<uint8>(const std::vector<uint8>&)> m_ReadWrite;
	std::vector<uint8> m_Golden;
};

// Gives a function that copies the bytes, opens a file on the copy's memory, reads one T and
// returns what that T writes. The copy lives as long as the lambda's body, so the file's memory
// stays valid for the whole read.
template <class T>
std::function<std::vector<uint8>(const std::vector<uint8>&)> ReadWrite()
{
	return [](const std::vector<uint8>& _lBytes) {
		std::vector<uint8> lCopy = _lBytes;
		CCFile File;
		File.Open(lCopy.data(), int(lCopy.size()), int(lCopy.size()));
		T Record;
		Record.Read(&File, XRAG_FILE_VERSION);
		// Read must use up exactly the bytes of one record. In a table of records, a reader that
		// stops early or late would shift every record after it.
		EXPECT_EQ(File.RemainingBytes(), 0);
		return WrittenBytes([&](CCFile* _pFile) { Record.Write(_pFile); });
	};
}

// Gives a function that default-constructs a T, lets _Fill change it and returns its stored bytes.
// Callers name T explicitly because it can't be deduced from a lambda passed as a std::function. A
// _Fill that does nothing yields the stored form of the constructor's defaults.
template <class T>
std::function<std::vector<uint8>()> Write(std::function<void(T&)> _Fill)
{
	// _Fill is captured by value because the returned function runs after Write has returned.
	return [_Fill]() {
		T Record;
		_Fill(Record);
		return WrittenBytes([&](CCFile* _pFile) { Record.Write(_pFile); });
	};
}

TEST(AnimGraphRecords, StoredFormsMatchGoldenBytesAndReadBack)
{
	// The filled cases mostly give each byte its own value, so swapped fields or a wrong byte
	// order show up in the result. Numbers are stored low byte first: 0x11223344 becomes 44 33 22
	// 11. The default cases pin the constructors: an unset 16-bit index is stored as FF FF, which
	// is -1.
	const std::vector<CRecordCase> lCases = {
		{"default Full state", Write<CXRAG_State_Full>([](CXRAG_State_Full&) {}), ReadWrite<CXRAG_State_Full>(),
			{0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF,
				0xFF, 0, 0}},
		{"Full state",
			Write<CXRAG_State_Full>([](CXRAG_State_Full& _S) {
				_S.m_Flags[0] = 0x11223344;
				_S.m_Flags[1] = 0x55667788;
				_S.m_iBaseNode = 0x0102;
				_S.m_iBaseAction = 0x0304;
				_S.m_iBasePropertyParam = 0x0506;
				_S.m_iBaseConstant = 0x0708;
				_S.m_nConstants = 0x09;
				_S.m_Reserved = 0x0A;
				_S.m_iProceedProperty = 0x0B;
				_S.m_iProceedOperator = 0x0C;
				// 1.5f has the bit pattern 0x3FC00000, so the golden bytes hold 00 00 C0 3F.
				_S.m_ProceedConstant = 1.5f;
				_S.m_iBaseAnimLayer = 0x0D0E;
				_S.m_nAnimLayers = 0x0F;
				_S.m_Priority = 0x10;
			}),
			ReadWrite<CXRAG_State_Full>(),
			{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07, 0x09, 0x0A,
				0x0B, 0x0C, 0x00, 0x00, 0xC0, 0x3F, 0x0E, 0x0D, 0x0F, 0x10}},
		{"Small state",
			Write<CXRAG_State_Small>([](CXRAG_State_Small& _S) {
				// The first 18 bytes are laid out as in the Full state. The Small one stores no
				// proceed property, operator or constant, so m_iBaseAnimLayer follows m_Reserved
				// directly and the record takes 22 bytes instead of 28.
				_S.m_Flags[0] = 0x11223344;
				_S.m_Flags[1] = 0x55667788;
				_S.m_iBaseNode = 0x0102;
				_S.m_iBaseAction = 0x0304;
				_S.m_iBasePropertyParam = 0x0506;
				_S.m_iBaseConstant = 0x0708;
				_S.m_nConstants = 0x09;
				_S.m_Reserved = 0x0A;
				_S.m_iBaseAnimLayer = 0x0B0C;
				_S.m_nAnimLayers = 0x0D;
				_S.m_Priority = 0x0E;
			}),
			ReadWrite<CXRAG_State_Small>(),
			{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07, 0x09, 0x0A,
				0x0C, 0x0B, 0x0D, 0x0E}},
		{"default Full action", Write<CXRAG_Action_Full>([](CXRAG_Action_Full&) {}), ReadWrite<CXRAG_Action_Full>(),
			{0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x00, 0xFF}},
		{"Full action",
			Write<CXRAG_Action_Full>([](CXRAG_Action_Full& _A) {
				_A.m_iTargetState = 0x0102;
				_A.m_MoveToken = 0x03;
				_A.m_AnimTimeOffsetType = 0x02;
				_A.m_AnimTimeOffset = 1.5f;
				_A.m_AnimBlendDuration = 2.0f;
				_A.m_AnimBlendDelay = -1.0f;
				_A.m_iBaseEffectInstance = 0x0405;
				_A.m_nEffectInstances = 0x06;
				_A.m_Reserved = 0x07;
			}),
			ReadWrite<CXRAG_Action_Full>(),
			{0x02, 0x01, 0x03, 0x02, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0xBF, 0x05, 0x04,
				0x06, 0x07}},
		{"Small action",
			Write<CXRAG_Action_Small>([](CXRAG_Action_Small& _A) {
				// The order differs from the Full action: the two single bytes come first and the
				// target state after them, 8 bytes in all. The fill follows the stored order.
				_A.m_Reserved = 0x12;
				_A.m_MoveToken = 0x34;
				_A.m_iTargetState = 0x5678;
				_A.m_AnimBlendDuration = 1.5f;
			}),
			ReadWrite<CXRAG_Action_Small>(), {0x12, 0x34, 0x78, 0x56, 0x00, 0x00, 0xC0, 0x3F}},
		{"default Full anim layer", Write<CXRAG_AnimLayer_Full>([](CXRAG_AnimLayer_Full&) {}),
			ReadWrite<CXRAG_AnimLayer_Full>(),
			{0xFF, 0xFF, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F}},
		{"Full anim layer",
			Write<CXRAG_AnimLayer_Full>([](CXRAG_AnimLayer_Full& _L) {
				// The stored record is 17 bytes without padding: five bytes of small fields, then
				// three floats starting at offset 5. Its size therefore can't be taken from an
				// aligned struct in memory.
				_L.m_iAnim = 0x0102;
				_L.m_iBaseJoint = 0x03;
				_L.m_LayerFlag = 0x04;
				_L.m_iTimeProperty = 0x05;
				_L.m_TimeOffset = 1.5f;
				_L.m_TimeScale = 2.0f;
				_L.m_Opacity = -1.0f;
			}),
			ReadWrite<CXRAG_AnimLayer_Full>(),
			{0x02, 0x01, 0x03, 0x04, 0x05, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0xBF}},
		{"Small anim layer",
			Write<CXRAG_AnimLayer_Small>([](CXRAG_AnimLayer_Small& _L) {
				_L.m_iAnim = 0x1234;
				_L.m_iBaseJoint = 0x56;
				_L.m_Reserved = 0x78;
			}),
			ReadWrite<CXRAG_AnimLayer_Small>(), {0x34, 0x12, 0x56, 0x78}},
		{"condition node",
			Write<CXRAG_ConditionNode>([](CXRAG_ConditionNode& _N) {
				_N.m_Packed = 0x89ABCDEF;
				_N.m_Constant = 2.0f;
			}),
			ReadWrite<CXRAG_ConditionNode>(), {0xEF, 0xCD, 0xAB, 0x89, 0x00, 0x00, 0x00, 0x40}},
		{"effect instance",
			Write<CXRAG_EffectInstance>([](CXRAG_EffectInstance& _E) {
				_E.m_iEffect = 0x21;
				_E.m_iParams = 0x4321;
				_E.m_nParams = 0x65;
				_E.m_Reserved = 0x87;
				_E.m_iReserved = 0x1111; // memory only
			}),
			ReadWrite<CXRAG_EffectInstance>(), {0x21, 0x21, 0x43, 0x65, 0x87}},
		{"state constant",
			Write<CXRAG_StateConstant>([](CXRAG_StateConstant& _C) {
				// The golden bytes hold a 0x02 between m_ID and the four bytes of the value,
				// although no line of this fill names a field for it.
				_C.m_iReserved = 0xBEEF;
				_C.m_ID = 0x42;
				_C.m_Value = uint32(0xDEADBEEF);
			}),
			ReadWrite<CXRAG_StateConstant>(), {0xEF, 0xBE, 0x42, 0x02, 0xEF, 0xBE, 0xAD, 0xDE}},
		{"hash entry",
			Write<CXRAG_ActionHashEntry>([](CXRAG_ActionHashEntry& _H) {
				_H.m_Key = 0xCC396451;
				_H.m_iAction = 0x0102;
				_H.m_iReserved = 0x0304;
			}),
			ReadWrite<CXRAG_ActionHashEntry>(), {0x51, 0x64, 0x39, 0xCC, 0x02, 0x01, 0x04, 0x03}},
		{"exported name",
			Write<CXRAG_ExportedName>([](CXRAG_ExportedName& _X) {
				// The stored length counts the three letters but not the zero byte behind them.
				// The size of this record depends on its name: 4 + 3 + 1 bytes for the text, then
				// 4 for the remaining fields.
				_X.m_Name = "Run";
				_X.m_ID = 7;
				_X.m_Reserved = 8;
				_X.m_iReserved = 0x0A09;
			}),
			ReadWrite<CXRAG_ExportedName>(), {0x03, 0, 0, 0, 'R', 'u', 'n', 0x00, 0x07, 0x08, 0x09, 0x0A}},
	};
	for (const CRecordCase& Case : lCases)
	{
		const std::vector<uint8> lWritten = Case.m_Write();
		// Needed besides the round trip: if Write and Read both swapped the same two fields,
		// reading back would still reproduce its input, and only this comparison would fail.
		EXPECT_EQ(lWritten, Case.m_Golden) << Case.m_pKind;
		EXPECT_EQ(Case.m_ReadWrite(Case.m_Golden), Case.m_Golden) << Case.m_pKind;
	}
}

TEST(AnimGraphRecords, ReadRefusesOtherVersionsUnderTheKindsName)
{
	struct CCase
	{
		// Looked for in the second string of the raised error. Several records share a name:
		// nodes, effect instances and constants report CXRAG_AnimInstance::Read, while hash
		// entries and exported names report CXRAG_Action::Read.
		const char* m_pFunction;
		std::function<void(CCFile*)> m_Read;
	};
	const CCase lCases[] = {
		{"CXRAG_State::Read", [](CCFile* _p) { CXRAG_State_Full().Read(_p, 0x0101); }},
		{"CXRAG_State::Read", [](CCFile* _p) { CXRAG_State_Small().Read(_p, 0x0101); }},
		{"CXRAG_StateAnim::Read", [](CCFile* _p) { CXRAG_AnimLayer_Full().Read(_p, 0x0101); }},
		{"CXRAG_StateAnim::Read", [](CCFile* _p) { CXRAG_AnimLayer_Small().Read(_p, 0x0101); }},
		{"CXRAG_Action::Read", [](CCFile* _p) { CXRAG_Action_Full().Read(_p, 0x0101); }},
		{"CXRAG_Action::Read", [](CCFile* _p) { CXRAG_Action_Small().Read(_p, 0x0101); }},
		{"CXRAG_AnimInstance::Read", [](CCFile* _p) { CXRAG_ConditionNode().Read(_p, 0x0101); }},
		{"CXRAG_AnimInstance::Read", [](CCFile* _p) { CXRAG_EffectInstance().Read(_p, 0x0101); }},
		{"CXRAG_AnimInstance::Read", [](CCFile* _p) { CXRAG_StateConstant().Read(_p, 0x0101); }},
		{"CXRAG_Action::Read", [](CCFile* _p) { CXRAG_ActionHashEntry().Read(_p, 0x0101); }},
		{"CXRAG_Action::Read", [](CCFile* _p) { CXRAG_ExportedName().Read(_p, 0x0101); }},
	};
	for (const CCase& Case : lCases)
	{
		// 64 zero bytes are more than any of these records needs, so a lack of data can't be the
		// cause of the error.
		std::vector<uint8> lBytes(64, 0);
		CCFile File;
		File.Open(lBytes.data(), 64, 64);
		const auto Raised = RaisedOf([&] { Case.m_Read(&File); });
		// The version appears as four hex digits, so 0x0101 is reported as 0101.
		EXPECT_EQ(Raised.first, "Unsupported version 0101") << Case.m_pFunction;
		EXPECT_NE(Raised.second.find(Case.m_pFunction), std::string::npos) << Raised.second;
		EXPECT_EQ(File.Pos(), 0) << "nothing is read before the version test";
	}
}

TEST(AnimGraphRecords, StoredStringsAreCheckedAgainstTheirData)
{
	// Length above 255, length past the data, and a text cut at its first zero byte.
	struct CCase
	{
		std::vector<uint8> m_Bytes;
		std::string m_Expect; // the text, or the start of the refusal
		bool m_bRefused;
	};
	// 0x012C is 300. The data holds 300 letters and one more byte, so the text is complete and
	// only the limit of 255 can refuse it.
	std::vector<uint8> lLong = {0x2C, 0x01, 0, 0};
	lLong.resize(4 + 301, 'a');
	// Length 255 is the largest accepted. The byte after the text is a 'b' rather than zero, and
	// the string is still read.
	std::vector<uint8> l255 = {0xFF, 0, 0, 0};
	l255.resize(4 + 256, 'b');
	// The byte after the text counts as part of the string: length 5 needs 4 + 5 + 1 = 10 bytes,
	// so the case with all five letters but only 9 bytes is refused too. The 255 letters arrive as
	// 251, because a TFStr<252> keeps one place for its zero byte.
	const CCase lCases[] = {
		{lLong, "Stored string length 300 exceeds 255.", true},
		{{0x05, 0, 0, 0, 'a', 'b', 'c'}, "Stored string of length 5 runs past the end", true},
		{{0x05, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'}, "Stored string of length 5 runs past the end", true},
		{{0x05, 0, 0, 0, 'a', 'b', 0, 'd', 'e', 0}, "ab", false},
		{l255, std::string(251, 'b'), false},
	};
	for (const CCase& Case : lCases)
	{
		std::vector<uint8> lCopy = Case.m_Bytes;
		CCFile File;
		File.Open(lCopy.data(), int(lCopy.size()), int(lCopy.size()));
		// Starts with a text that no case expects, so a read that leaves it untouched can't pass
		// as a success.
		TFStr<252> Text("unchanged");
		const std::string Message = MessageOf([&] { CXRAG::ReadStoredString(&File, Text); });
		if (Case.m_bRefused)
			EXPECT_EQ(Message.substr(0, Case.m_Expect.size()), Case.m_Expect);
		else
		{
			EXPECT_EQ(Message, "");
			EXPECT_EQ(std::string(Text.Str()), Case.m_Expect);
			// The full stored length and its closing byte are consumed even when the text is cut
			// short. With "ab" the file still moves past 'd', 'e' and the last zero, so whatever
			// follows would be read from the right place.
			EXPECT_EQ(File.RemainingBytes(), 0);
		}
	}
	// The writer stores the text and its zero byte.
	EXPECT_EQ(WrittenBytes([](CCFile* _p) { CXRAG::WriteStoredString(_p, CStr("AB")); }),
		(std::vector<uint8>{2, 0, 0, 0, 'A', 'B', 0}));
	// An empty string is still stored with its closing byte: four bytes of length 0 and one zero.
	EXPECT_EQ(WrittenBytes([](CCFile* _p) { CXRAG::WriteStoredString(_p, CStr()); }), (std::vector<uint8>{0, 0, 0, 0, 0}));
}

// ---------------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------------
TEST(AnimGraphLookups, StatesActionsAndLayersThroughBothStorages)
{
	TPtr<CXRAG> spG = NAnimGraphTest::MakeGraph();
	CXRAG& G = *spG;

	// Two Full states and no Small one: index 2 is nothing; then one Small state.
	EXPECT_EQ(G.GetState(2), nullptr);
	EXPECT_EQ(G.GetState(-1), nullptr);
	// 0x8000 is -32768 as an int16, the lowest index a caller can pass.
	EXPECT_EQ(G.GetState(int16(0x8000)), nullptr);
	// Small states are numbered after the Full ones, without a map: with two Full states, index 2
	// is Small record 2 - 2 = 0.
	G.m_lSmallStates.SetLen(1);
	G.m_lSmallStates[0].m_Priority = 9;
	ASSERT_EQ(G.GetState(2), &G.m_lSmallStates[0]);
	EXPECT_EQ(G.GetState(3), nullptr);
	EXPECT_EQ(G.GetNumStates(), 3);

	const CXRAG_State& SmallState = *G.GetState(2);
	// A Small state stores its priority but no proceed fields, so those getters answer with the
	// values a default Full state has: 255, 255 and 0.
	EXPECT_EQ(SmallState.GetPriority(), 9);
	EXPECT_EQ(SmallState.GetProceedProperty(), 255);
	EXPECT_EQ(SmallState.GetProceedOperator(), 255);
	EXPECT_EQ(SmallState.GetProceedConstant(), 0.0f);
	EXPECT_EQ(SmallState.GetLoopControlAnimLayer(), 0);
	EXPECT_EQ(G.GetState(0)->GetLoopControlAnimLayer(), 0);
	EXPECT_EQ(G.GetState(0)->GetFlags(1), 0x80000000u);
	// A state stores two flag words, so word 2 lies past them and reads as 0 instead of raising an
	// error.
	EXPECT_EQ(G.GetState(0)->GetFlags(2), 0u);

	// Actions and anim layers go through their maps, in any order of storages.
	G.m_lSmallActions.SetLen(1);
	G.m_lSmallActions[0].m_iTargetState = 1;
	// Map values count through the Full records first and then the Small ones. With four Full
	// actions, the value 4 names Small record 0.
	G.m_liActionsMap.SetLen(5);
	G.m_liActionsMap[4] = 4; // the first Small action
	const CXRAG_Action& SmallAction = *G.GetAction(4);
	EXPECT_EQ(&SmallAction, &G.m_lSmallActions[0]);
	EXPECT_EQ(SmallAction.GetTargetState(), 1);
	// The Small action stores no delay, time offset or effect instances. Its getters return what a
	// default Full action holds, including offset type 1 and -1 for the first effect instance.
	EXPECT_EQ(SmallAction.GetAnimBlendDelay(), 0.0f);
	EXPECT_EQ(SmallAction.GetAnimTimeOffset(), 0.0f);
	EXPECT_EQ(SmallAction.GetAnimTimeOffsetType(), 1);
	EXPECT_EQ(SmallAction.GetBaseEffectInstance(), -1);
	EXPECT_EQ(SmallAction.GetNumEffectInstances(), 0);
	EXPECT_EQ(G.GetAction(-1), nullptr);
	EXPECT_EQ(G.GetAction(5), nullptr);
	EXPECT_EQ(G.GetNumActions(), 5);

	G.m_lSmallAnimLayers.SetLen(1);
	G.m_lSmallAnimLayers[0].m_iAnim = 11;
	G.m_liAnimLayersMap[0] = 2; // anim layer 0 is the Small record
	// The two entries now run against the storage order: anim layer 0 is Small record 0 (2 - 2
	// Full) and anim layer 1 is Full record 0, whose anim index is 3.
	G.m_liAnimLayersMap[1] = 0;
	const CXRAG_AnimLayer& SmallLayer = *G.GetAnimLayer(0);
	EXPECT_EQ(SmallLayer.GetAnimIndex(), 11);
	EXPECT_EQ(SmallLayer.GetLayerFlag(), 1);
	EXPECT_EQ(SmallLayer.GetTimeProperty(), 255);
	EXPECT_EQ(SmallLayer.GetTimeOffset(), 0.0f);
	EXPECT_EQ(SmallLayer.GetTimeScale(), 1.0f);
	EXPECT_EQ(SmallLayer.GetOpacity(), 1.0f);
	EXPECT_EQ(G.GetAnimLayer(1)->GetAnimIndex(), 3);
	// Three records exist by now, yet index 2 finds nothing: the valid range is that of the map,
	// not of the records behind it.
	EXPECT_EQ(G.GetAnimLayer(2), nullptr);

	// A map entry that names no record raises the table's index error.
	G.m_liAnimLayersMap[1] = 3;
	// Value 3 less the two Full layers is Small index 1, in a table of length 1, hence "1/1". A
	// bad index from the caller gives null, but a bad value inside the map raises.
	EXPECT_EQ(MessageOf([&] { G.GetAnimLayer(1); }), "Index out of range. 1/1");
	G.m_liActionsMap[3] = -1;
	// A negative value lies below the number of Full actions, so it goes to the Full table
	// unchanged and is reported against its length of 4.
	EXPECT_EQ(MessageOf([&] { G.GetAction(3); }), "Index out of range. -1/4");

	EXPECT_EQ(G.GetNode(2), nullptr);
	EXPECT_EQ(G.GetNode(-1), nullptr);
	EXPECT_EQ(G.GetEffectInstance(1), &G.m_lEffectInstances[1]);
	EXPECT_EQ(G.GetEffectInstance(2), nullptr);
	EXPECT_EQ(G.GetStateConstant(3), nullptr);
}

TEST(AnimGraphLookups, CallbackParameterViews)
{
	TPtr<CXRAG> spG = NAnimGraphTest::MakeGraph(); // parameters 1.0, 2.0, 3.0, 4.0
	const CXRAG& G = *spG;

	const CXRAG_ICallbackParams Two = G.GetICallbackParams(2, 2);
	ASSERT_EQ(Two.m_nParams, 2);
	// The view points into the graph's own table and copies nothing, so it is valid only while
	// that table keeps its memory.
	EXPECT_EQ(Two.m_pParams, &G.m_lCallbackParams[2]);
	EXPECT_EQ(std::string(Two.GetStr().Str()), "3.000 4.000");

	struct CCase
	{
		int16 m_iFirst;
		uint8 m_n;
	};
	// A range that runs past the end gives an empty view and is not shortened: 2 + 3 = 5 exceeds
	// the four parameters, although two of them exist. With a count of 0 the first index doesn't
	// matter, not even -7 or 100.
	for (const CCase Empty : {CCase{2, 3}, CCase{0, 0}, CCase{-7, 0}, CCase{100, 0}, CCase{4, 1}})
	{
		const CXRAG_ICallbackParams View = G.GetICallbackParams(Empty.m_iFirst, Empty.m_n);
		// The count is a uint8, which a stream would print as a character, hence the cast.
		EXPECT_EQ(View.m_pParams, nullptr) << Empty.m_iFirst << " " << int(Empty.m_n);
		EXPECT_EQ(View.m_nParams, 0);
		EXPECT_EQ(std::string(View.GetStr().Str()), "");
	}
	// The end of this range, -1 + 2 = 1, lies within the table, so it isn't treated as empty and
	// the negative first index raises the table's error.
	EXPECT_EQ(MessageOf([&] { G.GetICallbackParams(-1, 2); }), "Index out of range. -1/4");

	// Values are rounded to three decimals, not cut: 12.3456 gives 12.346.
	const fp32 lMixed[] = {-0.5f, 12.3456f};
	EXPECT_EQ(std::string(CXRAG_ICallbackParams(lMixed, 2).GetStr().Str()), "-0.500 12.346");
}

TEST(AnimGraphLookups, ActionKeysAndNames)
{
	// Each test makes its own graph, because the lines below change its tables in place.
	TPtr<CXRAG> spG = NAnimGraphTest::MakeGraph();
	CXRAG& G = *spG;

	EXPECT_EQ(G.GetActionIndexFromHash(StringToHash("idle.run")), 1); // keys fold case
	EXPECT_EQ(G.GetActionIndexFromHash(0x12345678), -1);
	EXPECT_EQ(G.GetActionHashEntryIndex(2), 2);
	EXPECT_EQ(G.GetActionHashEntryIndex(9), -1);
	// Of two entries with one key the first wins.
	G.m_lActionHashEntries[3].m_Key = G.m_lActionHashEntries[2].m_Key;
	EXPECT_EQ(G.GetActionIndexFromHash(G.m_lActionHashEntries[2].m_Key), 2);
	// The lookup follows the keys as they stand now: once entry 2 has another key, the same search
	// goes on to entry 3.
	G.m_lActionHashEntries[2].m_Key = 1;
	EXPECT_EQ(G.GetActionIndexFromHash(G.m_lActionHashEntries[3].m_Key), 3);

	// Through action, target state and its base anim layer; TERMINATE, "no move" and
	// names beyond the table give -1.
	EXPECT_EQ(G.GetExportedActionAnimIndex(0), 3);  // STARTACTION -> State0 -> layer 0
	EXPECT_EQ(G.GetExportedActionAnimIndex(1), 4);  // Idle.Run -> State1 -> layer 1
	EXPECT_EQ(G.GetExportedActionAnimIndex(2), -1); // TERMINATE
	EXPECT_EQ(G.GetExportedActionAnimIndex(3), -1); // no move
	EXPECT_EQ(G.GetExportedActionAnimIndex(4), -1);
	EXPECT_EQ(G.GetExportedActionAnimIndex(-1), -1);

	struct CNameCase
	{
		CStr m_Name;
		const char* m_pExpect;
	};
	// The GetExported...Name calls take a position in the table, the ...FromID calls search for a
	// stored id. "Sound" sits at position 0 but has id 3, so GetEffectNameFromID(0) finds nothing.
	// An unknown position or id gives an empty string and raises no error.
	const CNameCase lNames[] = {
		{G.GetExportedActionName(1), "Idle.Run"},
		{G.GetExportedActionName(4), ""},
		{G.GetExportedActionName(-1), ""},
		{G.GetActionDebugMessage(0), ""},
		{G.GetExportedStateName(0), "Idle"},
		{G.GetExportedStateName(1), ""},
		{G.GetExportedStateName(2), ""},
		{G.GetExportedOperatorName(1), "Greater"},
		{G.GetExportedOperatorName(2), ""},
		{G.GetExportedPropertyName(255), ""},
		{G.GetExportedEffectName(0), "Sound"},
		{G.GetExportedStateConstName(1), "Mask"},
		{G.GetPropertyNameFromID(0), "Speed"},
		{G.GetPropertyNameFromID(7), ""},
		{G.GetOperatorNameFromID(1), "Greater"},
		{G.GetEffectNameFromID(3), "Sound"},
		{G.GetEffectNameFromID(0), ""},
		{G.GetStateConstNameFromID(2), "Mask"},
	};
	for (const CNameCase& Case : lNames)
		EXPECT_EQ(std::string(Case.m_Name.Str()), Case.m_pExpect);

	// By id the first entry of the table wins.
	G.m_lExportedOperatorNames[0].m_ID = 1;
	// "Equal" at position 0 now shares id 1 with "Greater", which the same call returned before
	// the change.
	EXPECT_EQ(std::string(G.GetOperatorNameFromID(1).Str()), "Equal");

	// Cleared, every lookup finds nothing.
	G.Clear();
	// The graph object stays usable after Clear: the lookups below run on empty tables and give
	// null or -1 rather than an index error.
	EXPECT_TRUE(NAnimGraphTest::IsEmptyGraph(G));
	EXPECT_EQ(G.GetState(0), nullptr);
	EXPECT_EQ(G.GetAction(0), nullptr);
	EXPECT_EQ(G.GetActionIndexFromHash(StringToHash("STARTACTION")), -1);
}
} // namespace
