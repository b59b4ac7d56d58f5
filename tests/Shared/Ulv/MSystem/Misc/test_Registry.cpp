// The registry node: values and their conversions, paths, the name hash, copies,
// comparison, sorting, and template evaluation.
#include "Misc/MRegistry.h"

#include "MRTC_Misc.h"
#include "TestSupport.h"
#include "TraceBuffer.h"

#include <gtest/gtest.h>

#include <string>

using NTestSupport::MessageOf;

namespace
{
spCRegistry NewReg(const char* _pName = "", const char* _pValue = "")
{
	spCRegistry spReg(new CRegistry_Dynamic);
	spReg->SetThisKey(_pName, _pValue);
	return spReg;
}

// Turns a CStr into a std::string, so that the expectations compare the characters and print both
// texts on failure.
std::string Str(const CStr& _s)
{
	return _s.Str();
}

// Assertion reports go to the trace output.
using CTraceCapture = NTestSupport::CTraceBuffer;
} // namespace

// ---------------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------------
TEST(Registry, NewNodeIsEmptyText)
{
	spCRegistry spReg(new CRegistry_Dynamic);
	EXPECT_EQ(spReg->GetType(), REGISTRY_TYPE_STR);
	EXPECT_EQ(spReg->GetThisName().Len(), 0);
	// A node without a name gives a null pointer here, while GetThisName gives a string of length
	// 0. Callers of the pointer form have to allow for that.
	EXPECT_EQ(spReg->GetThisName2(), nullptr);
	EXPECT_EQ(spReg->GetThisValue().Len(), 0);
	EXPECT_FALSE(spReg->IsDirty());
}

TEST(Registry, ValueConversions)
{
	struct CCase
	{
		const char* m_pWhat;
		void (*m_pfnSet)(CRegistry*);
		int m_Type;
		const char* m_pText;
		int32 m_Int;
		fp32 m_Float;
	};
	// Conversions to int drop the fraction towards zero, so -1.7 gives -1 and the text "12.5"
	// gives 12. A float too large for int32 stops at 2147483647, and text without a leading number
	// or binary data reads as 0. A null m_pText means that the text form is not checked, as for
	// 1e20.
	const CCase lCases[] = {
		{"int 5", [](CRegistry* _p) { _p->SetThisKeyi(5); }, REGISTRY_TYPE_INT32, "5", 5, 5.0f},
		{"float 0.5", [](CRegistry* _p) { _p->SetThisKeyf(0.5f); }, REGISTRY_TYPE_FP32, "0.500000", 0, 0.5f},
		{"float -1.7", [](CRegistry* _p) { _p->SetThisKeyf(-1.7f); }, REGISTRY_TYPE_FP32, "-1.700000", -1, -1.7f},
		{"text 12.5", [](CRegistry* _p) { _p->SetThisKey("12.5"); }, REGISTRY_TYPE_STR, "12.5", 12, 12.5f},
		{"text abc", [](CRegistry* _p) { _p->SetThisKey("abc"); }, REGISTRY_TYPE_STR, "abc", 0, 0.0f},
		{"huge float saturates", [](CRegistry* _p) { _p->SetThisKeyf(1e20f); }, REGISTRY_TYPE_FP32, nullptr, 2147483647,
			1e20f},
		{"data", [](CRegistry* _p) { _p->SetThisKeyd((const uint8*)"ab", 2); }, REGISTRY_TYPE_DATA, "", 0, 0.0f},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pWhat);
		spCRegistry spReg = NewReg("K", "old");
		// The flag is cleared after the node has been set up, so that finding it set below can
		// only come from the setter under test.
		spReg->ClearDirty();
		Case.m_pfnSet(spReg);
		EXPECT_EQ(spReg->GetType(), Case.m_Type);
		if (Case.m_pText)
		{
			EXPECT_EQ(Str(spReg->GetThisValue()), Case.m_pText);
		}
		EXPECT_EQ(spReg->GetThisValuei(), Case.m_Int);
		EXPECT_FLOAT_EQ(spReg->GetThisValuef(), Case.m_Float);
		EXPECT_TRUE(spReg->IsDirty());
		// The setters without a name argument leave the name alone.
		EXPECT_EQ(Str(spReg->GetThisName()), "K");
	}
}

TEST(Registry, NumberTextFollowsLaterSetter)
{
	// The text is read after every numeric setter on purpose: text made for the value 5 must not
	// still be returned once the value is 7, or once the node holds a float.
	spCRegistry spReg = NewReg();
	spReg->SetThisKeyi(5);
	EXPECT_EQ(Str(spReg->GetThisValue()), "5");
	spReg->SetThisKeyi(7);
	EXPECT_EQ(Str(spReg->GetThisValue()), "7");
	spReg->SetThisKeyf(0.25f);
	EXPECT_EQ(Str(spReg->GetThisValue()), "0.250000");
	// Each setter gives the node its own type, whatever the type before.
	spReg->SetThisKey("text");
	EXPECT_EQ(spReg->GetType(), REGISTRY_TYPE_STR);
	EXPECT_EQ(Str(spReg->GetThisValue()), "text");
	spReg->SetThisKeyd("BIN", (const uint8*)"xyz", 3);
	EXPECT_EQ(Str(spReg->GetThisName()), "BIN");
	EXPECT_EQ(spReg->GetType(), REGISTRY_TYPE_DATA);
	EXPECT_EQ(spReg->GetThisValued().Len(), 3);
	// Binary data has no text form, so the earlier "text" must not show through either.
	EXPECT_EQ(spReg->GetThisValue().Len(), 0);
	// Every other setter drops the bytes, and the named forms set the name.
	struct SSetter
	{
		void (*m_pfnSet)(CRegistry*);
		int m_Type;
		const char* m_pName;
	};
	// Each row starts from a node holding three bytes and stores a 7 in another form. The first
	// setter takes no name, so "BIN" stays; the other two replace it.
	const SSetter lSetters[] = {
		{[](CRegistry* p) { p->SetThisKey("7"); }, REGISTRY_TYPE_STR, "BIN"},
		{[](CRegistry* p) { p->SetThisKeyi("INT", 7); }, REGISTRY_TYPE_INT32, "INT"},
		{[](CRegistry* p) { p->SetThisKeyf("FLT", 7.0f); }, REGISTRY_TYPE_FP32, "FLT"},
	};
	for (const SSetter& Setter : lSetters)
	{
		SCOPED_TRACE(Setter.m_pName);
		spReg->SetThisKeyd("BIN", (const uint8*)"xyz", 3);
		Setter.m_pfnSet(spReg);
		EXPECT_EQ(spReg->GetType(), Setter.m_Type);
		EXPECT_EQ(spReg->GetThisValued().Len(), 0);
		EXPECT_EQ(spReg->GetThisValuei(), 7);
		EXPECT_EQ(Str(spReg->GetThisName()), Setter.m_pName);
	}
}

TEST(Registry, WideTextType)
{
	// The character after '4' lies outside the 8-bit range, so the node has to keep wide text.
	// Reading it as an int stops at that character and gives 4.
	spCRegistry spReg = NewReg();
	const wchar Wide[] = {'4', 0x263A, 0};
	spReg->SetThisKey("K", Wide);
	EXPECT_EQ(spReg->GetType(), REGISTRY_TYPE_STRW);
	EXPECT_EQ(spReg->GetThisValuei(), 4);
	spReg->SetThisKey(CStr("plain"));
	EXPECT_EQ(spReg->GetType(), REGISTRY_TYPE_STR);
	CStr WideValue;
	WideValue.Capture(Wide);
	// The type follows the kind of string that the CStr holds, not the overload: the same setter
	// gave REGISTRY_TYPE_STR for "plain" and gives REGISTRY_TYPE_STRW here. The name "K" survives
	// both calls.
	spReg->SetThisKey(WideValue);
	EXPECT_EQ(spReg->GetType(), REGISTRY_TYPE_STRW);
	EXPECT_STREQ(spReg->GetThisName2(), "K");
}

TEST(Registry, BinaryDataCopyOrShare)
{
	TList_Vector<uint8> lBytes;
	lBytes.Add(1);
	lBytes.Add(2);
	spCRegistry spReg = NewReg("D");
	// With false the node takes its own copy, so writing 9 into lBytes afterwards leaves the
	// node's first byte at 1.
	spReg->SetThisKeyd(lBytes, false);
	lBytes[0] = 9;
	EXPECT_EQ(spReg->GetThisValued()[0], 1);

	// With true the node and lBytes use the same block, so a later write through lBytes is seen in
	// the node. A caller that goes on changing its vector must pass false.
	spReg->SetThisKeyd(lBytes, true);
	lBytes[1] = 8;
	EXPECT_EQ(spReg->GetThisValued()[1], 8);
	EXPECT_EQ(spReg->GetType(), REGISTRY_TYPE_DATA);
	EXPECT_EQ(spReg->GetThisValue().Len(), 0);

	spCRegistry spRoot = NewReg("R");
	spRoot->AddKeyd("BIN", lBytes);
	spRoot->AddKey("TEXT", "x");
	EXPECT_EQ(spRoot->GetValued("BIN").Len(), 2);
	// Asking for bytes from a text key or from a missing key gives an empty vector, not an error,
	// so the length alone does not tell the two cases apart.
	EXPECT_EQ(spRoot->GetValued("TEXT").Len(), 0);
	EXPECT_EQ(spRoot->GetValued("MISSING").Len(), 0);
}

TEST(Registry, UserFlagsAreSignedEightBits)
{
	// Only the low eight bits are kept and read back as a signed number: 0x1ff becomes 0xff, which
	// is -1, and 0x80 becomes -128. Code that compares flags above 0x7f must expect negative
	// values.
	spCRegistry spReg = NewReg();
	spReg->SetThisUserFlags(0x1ff);
	EXPECT_EQ(spReg->GetThisUserFlags(), -1);
	spReg->SetThisUserFlags(0x42);
	EXPECT_EQ(spReg->GetThisUserFlags(), 0x42);
	spReg->AddKey("C", "v");
	spReg->SetUserFlags(0, 0x80);
	EXPECT_EQ(spReg->GetUserFlags(0), -128);
}

// ---------------------------------------------------------------------------------
// Paths and lookups
// ---------------------------------------------------------------------------------
TEST(Registry, AddKeyPathTwiceLeavesOneKeyWithLaterValue)
{
	spCRegistry spRoot = NewReg();
	spRoot->AddKey("A\\B", "1");
	ASSERT_EQ(spRoot->GetNumChildren(), 1);
	// This pointer is used again after the second AddKey. That works because the existing A node
	// is reused for the path and not replaced by a new one.
	const CRegistry* pA = spRoot->FindChild("A");
	ASSERT_NE(pA, nullptr);
	EXPECT_EQ(pA->GetType(), REGISTRY_TYPE_STR);
	EXPECT_EQ(pA->GetThisValue().Len(), 0);
	ASSERT_EQ(pA->GetNumChildren(), 1);
	EXPECT_EQ(Str(pA->GetValue("B")), "1");

	spRoot->AddKey("A\\B", "2");
	EXPECT_EQ(spRoot->GetNumChildren(), 1);
	EXPECT_EQ(pA->GetNumChildren(), 1);
	// Path parts are matched without regard to case, so this finds the key stored as A\B.
	EXPECT_EQ(Str(spRoot->GetValue("a\\b")), "2");
	EXPECT_EQ(spRoot->GetValuei("A\\B"), 2);
}

TEST(Registry, FindAndGetDirPaths)
{
	spCRegistry spRoot = NewReg();
	spRoot->AddKey("A\\B\\C", "deep");
	EXPECT_EQ(spRoot->Find(nullptr), nullptr);
	// An empty path means different things: GetDir and CreateDir give the node itself, while Find
	// looks for a child and gives null.
	EXPECT_EQ(spRoot->GetDir(""), spRoot.Get());
	EXPECT_EQ(spRoot->Find(""), nullptr); // a child with an empty name
	EXPECT_EQ(Str(spRoot->Find("a\\b\\c")->GetThisValue()), "deep");
	EXPECT_EQ(spRoot->Find("A\\X\\C"), nullptr);
	EXPECT_EQ(spRoot->CreateDir(""), spRoot.Get());
	// CreateDir on a path that exists returns the node already there and makes no second one.
	EXPECT_EQ(spRoot->CreateDir("A\\B"), spRoot->Find("A\\B"));
}

TEST(Registry, TypedReadsWithDefaults)
{
	spCRegistry spRoot = NewReg();
	// The reads through the const pointer can't add keys, so a default passed here is only
	// returned. The child count checked below is still 0.
	const CRegistry* pConst = spRoot;
	EXPECT_EQ(Str(pConst->GetValue("MISSING", "X")), "X");
	EXPECT_EQ(pConst->GetValuei("MISSING", 3), 3);
	EXPECT_FLOAT_EQ(pConst->GetValuef("MISSING", 1.5f), 1.5f);
	EXPECT_EQ(pConst->GetValue("MISSING").Len(), 0);
	EXPECT_EQ(pConst->GetValuei("MISSING"), 0);
	EXPECT_EQ(pConst->GetValuef("MISSING"), 0.0f);
	EXPECT_EQ(spRoot->GetNumChildren(), 0);

	// With true as last argument the missing key is created with the default, so the next read
	// finds "X" without giving one.
	EXPECT_EQ(Str(spRoot->GetValue("MISSING", "X", true)), "X");
	EXPECT_EQ(Str(spRoot->GetValue("MISSING")), "X");
	EXPECT_EQ(spRoot->GetValuei("I", 4, true), 4);
	// The stored default keeps the type of the read that made it: GetValuei makes an int key and
	// GetValuef a float key, whose text is therefore "0.500000".
	EXPECT_EQ(spRoot->FindChild("I")->GetType(), REGISTRY_TYPE_INT32);
	EXPECT_FLOAT_EQ(spRoot->GetValuef("F", 0.5f, true), 0.5f);
	EXPECT_EQ(Str(spRoot->GetValue("F")), "0.500000");
	EXPECT_EQ(spRoot->GetValuei("MISSING2", 9, false), 9);
	EXPECT_EQ(Str(spRoot->GetValue("MISSING2", "Y", false)), "Y");
	EXPECT_FLOAT_EQ(spRoot->GetValuef("MISSING2", 2.5f, false), 2.5f);
	EXPECT_EQ(spRoot->GetNumChildren(), 3);
	// A key that exists gives its own value, and the default is not stored.
	EXPECT_EQ(Str(spRoot->GetValue("MISSING", "Z", true)), "X");
	EXPECT_EQ(spRoot->GetValuei("I", 9, true), 4);
	EXPECT_FLOAT_EQ(spRoot->GetValuef("F", 9.0f, true), 0.5f);
	EXPECT_EQ(spRoot->GetNumChildren(), 3);
	EXPECT_EQ(Str(spRoot->GetValue(0)), "X");
	EXPECT_EQ(Str(spRoot->GetName(1)), "I");
}

TEST(Registry, SetKeyOverwritesOrAdds)
{
	spCRegistry spRoot = NewReg();
	spRoot->SetKey("A\\B", "1");
	spRoot->SetKey("A\\B", "2");
	spRoot->SetKeyi("A\\C", 3);
	EXPECT_EQ(spRoot->Find("A")->GetNumChildren(), 2);
	EXPECT_EQ(Str(spRoot->GetValue("A\\B")), "2");
	// The index form sets the child at that position. Child 0 is A, the directory made by the path
	// calls above, and a directory node can carry a value of its own.
	spRoot->SetKey(0, "top");
	EXPECT_EQ(Str(spRoot->GetValue("A")), "top");
	// The message gives the index and then the child count: A is the only child, hence 5/1.
	EXPECT_EQ(MessageOf([&] { spRoot->SetKey(5, "x"); }), "Index out of range. (5/1)");
}

TEST(Registry, IndexAndPathSettersOfEveryValueKind)
{
	TList_Vector<uint8> lBytes;
	lBytes.Add(7);
	lBytes.Add(8);
	const wchar Wide[] = {'6', 0x263A, 0};
	// One kind of value with its two ways in. The lambdas capture nothing, as they must to convert
	// to plain function pointers, so the bytes and the wide text reach them as arguments whether a
	// row uses them or not.
	struct SSetter
	{
		const char* m_pWhat;
		void (*m_pfnIndex)(CRegistry*, int, const TList_Vector<uint8>&, const wchar*);
		void (*m_pfnPath)(CRegistry*, const char*, const TList_Vector<uint8>&, const wchar*);
		int m_Type;
		const char* m_pText;
		int32 m_Int;
		int m_nBytes;
	};
	const SSetter lSetters[] = {
		{"CStr", [](CRegistry* p, int i, const TList_Vector<uint8>&, const wchar*) { p->SetKey(i, CStr("12")); },
			[](CRegistry* p, const char* s, const TList_Vector<uint8>&, const wchar*) { p->SetKey(s, CStr("12")); },
			REGISTRY_TYPE_STR, "12", 12, 0},
		{"wide", [](CRegistry* p, int i, const TList_Vector<uint8>&, const wchar* w) { p->SetKey(i, w); },
			[](CRegistry* p, const char* s, const TList_Vector<uint8>&, const wchar* w) { p->SetKey(s, w); },
			REGISTRY_TYPE_STRW, nullptr, 6, 0},
		{"text", [](CRegistry* p, int i, const TList_Vector<uint8>&, const wchar*) { p->SetKey(i, "13"); },
			[](CRegistry* p, const char* s, const TList_Vector<uint8>&, const wchar*) { p->SetKey(s, "13"); },
			REGISTRY_TYPE_STR, "13", 13, 0},
		{"int", [](CRegistry* p, int i, const TList_Vector<uint8>&, const wchar*) { p->SetKeyi(i, 5); },
			[](CRegistry* p, const char* s, const TList_Vector<uint8>&, const wchar*) { p->SetKeyi(s, 5); },
			REGISTRY_TYPE_INT32, "5", 5, 0},
		{"float", [](CRegistry* p, int i, const TList_Vector<uint8>&, const wchar*) { p->SetKeyf(i, -2.5f); },
			[](CRegistry* p, const char* s, const TList_Vector<uint8>&, const wchar*) { p->SetKeyf(s, -2.5f); },
			REGISTRY_TYPE_FP32, "-2.500000", -2, 0},
		{"data vector", [](CRegistry* p, int i, const TList_Vector<uint8>& l, const wchar*) { p->SetKeyd(i, l, false); },
			[](CRegistry* p, const char* s, const TList_Vector<uint8>& l, const wchar*) { p->SetKeyd(s, l, false); },
			REGISTRY_TYPE_DATA, "", 0, 2},
		{"data bytes", [](CRegistry* p, int i, const TList_Vector<uint8>&, const wchar*) { p->SetKeyd(i, (const uint8*)"abc", 3); },
			[](CRegistry* p, const char* s, const TList_Vector<uint8>&, const wchar*) { p->SetKeyd(s, (const uint8*)"abc", 3); },
			REGISTRY_TYPE_DATA, "", 0, 3},
	};
	for (const SSetter& Setter : lSetters)
	{
		SCOPED_TRACE(Setter.m_pWhat);
		// ASSERT_NE leaves only this lambda when the node is missing. It protects the reads below
		// it from a null pointer, but the rest of the loop still runs.
		auto Check = [&](const CRegistry* _pNode) {
			ASSERT_NE(_pNode, nullptr);
			EXPECT_EQ(_pNode->GetType(), Setter.m_Type);
			if (Setter.m_pText)
			{
				EXPECT_EQ(Str(_pNode->GetThisValue()), Setter.m_pText);
			}
			EXPECT_EQ(_pNode->GetThisValuei(), Setter.m_Int);
			EXPECT_EQ(_pNode->GetThisValued().Len(), Setter.m_nBytes);
		};
		// By index: child 1 changes, child 0 does not; other indices raise the GetChild error.
		spCRegistry spRoot = NewReg("R");
		spRoot->AddKey("X", "x");
		spRoot->AddKey("Y", "y");
		Setter.m_pfnIndex(spRoot, 1, lBytes, Wide);
		Check(spRoot->GetChild(1));
		EXPECT_EQ(Str(spRoot->GetValue("X")), "x");
		// With two children the valid indices are 0 and 1, so an index equal to the count already
		// fails. The failed calls must not add a child either, as the count after them shows.
		EXPECT_EQ(MessageOf([&] { Setter.m_pfnIndex(spRoot, 2, lBytes, Wide); }), "Index out of range. (2/2)");
		EXPECT_EQ(MessageOf([&] { Setter.m_pfnIndex(spRoot, -1, lBytes, Wide); }), "Index out of range. (-1/2)");
		EXPECT_EQ(spRoot->GetNumChildren(), 2);

		// By path: an existing key is set, a missing one is made.
		spRoot->AddKey("A\\B", "old");
		// The path is given in lower case and still reaches A\B; the count of 1 below shows that
		// no second B was made beside it.
		Setter.m_pfnPath(spRoot, "a\\b", lBytes, Wide);
		Check(spRoot->Find("A\\B"));
		EXPECT_EQ(spRoot->Find("A")->GetNumChildren(), 1);
		// Both missing levels are created. A gains only NEW as a direct child, since DEEP lies
		// under NEW, so its count goes from 1 to 2.
		Setter.m_pfnPath(spRoot, "A\\NEW\\DEEP", lBytes, Wide);
		Check(spRoot->Find("A\\NEW\\DEEP"));
		EXPECT_EQ(spRoot->Find("A")->GetNumChildren(), 2);
	}
	// The vector forms share the block only when asked to.
	spCRegistry spRoot = NewReg("R");
	spRoot->AddKey("D", "");
	spRoot->SetKeyd(0, lBytes, true);
	spRoot->SetKeyd("E", lBytes, true);
	// Both keys were set with sharing, so this one write shows up in each of them.
	lBytes[0] = 9;
	EXPECT_EQ(spRoot->GetValued(0)[0], 9);
	EXPECT_EQ(spRoot->GetValued("E")[0], 9);
	// This call copies, at a time when the first byte is 9. The node therefore still has 9 after
	// lBytes changes to 1.
	spRoot->SetThisKeyd("NAMED", lBytes, false);
	lBytes[0] = 1;
	EXPECT_EQ(Str(spRoot->GetThisName()), "NAMED");
	EXPECT_EQ(spRoot->GetThisValued()[0], 9);
}

TEST(Registry, TypedReadsByIndex)
{
	spCRegistry spRoot = NewReg("R");
	spRoot->AddKey("T", "2.75");
	spRoot->AddKeyd("D", (const uint8*)"xy", 2);
	spRoot->AddKeyi("I", -4);
	const CRegistry* pConst = spRoot;
	EXPECT_EQ(pConst->GetValuei(0), 2);
	EXPECT_FLOAT_EQ(pConst->GetValuef(0), 2.75f);
	EXPECT_FLOAT_EQ(pConst->GetValuef(2), -4.0f);
	EXPECT_STREQ(pConst->GetName2(1), "D");
	EXPECT_EQ(pConst->GetValued(1).Len(), 2);
	EXPECT_EQ(spRoot->GetValued(1)[1], 'y');
	EXPECT_EQ(pConst->GetValued(0).Len(), 0);
	// By path only a binary key gives bytes.
	EXPECT_EQ(pConst->GetValued("D").Len(), 2);
	EXPECT_EQ(pConst->GetValued("T").Len(), 0);
	EXPECT_EQ(pConst->GetValued("MISSING").Len(), 0);
	// The unary plus turns each lambda into a function pointer. Without it the list would hold
	// four different closure types and the loop could not deduce one element type.
	for (auto Read : {+[](const CRegistry* p) { p->GetValuei(3); }, +[](const CRegistry* p) { p->GetValuef(3); },
			 +[](const CRegistry* p) { p->GetValued(3); }, +[](const CRegistry* p) { p->GetName2(3); }})
		EXPECT_EQ(MessageOf([&] { Read(pConst); }), "Index out of range. (3/3)");
	EXPECT_EQ(MessageOf([&] { spRoot->GetValued(-1); }), "Index out of range. (-1/3)");
}

TEST(Registry, ChildIndexErrors)
{
	spCRegistry spRoot = NewReg();
	spRoot->AddKey("A", "1");
	spRoot->AddKey("B", "2");
	EXPECT_EQ(MessageOf([&] { spRoot->GetChild(2); }), "Index out of range. (2/2)");
	EXPECT_EQ(MessageOf([&] { spRoot->GetChild(-1); }), "Index out of range. (-1/2)");
	// DeleteKey reports a bad index without the numbers that GetChild adds.
	EXPECT_EQ(MessageOf([&] { spRoot->DeleteKey(2); }), "Index out of range.");
	// Renaming by name goes through the index: a name that isn't found becomes -1, and that is the
	// number shown in the message.
	EXPECT_EQ(MessageOf([&] { spRoot->RenameKey("MISSING", "X"); }), "Index out of range. (-1/2)");
	EXPECT_TRUE(spRoot->ValidChild(1));
	EXPECT_FALSE(spRoot->ValidChild(2));

	CTraceCapture Trace;
	// GetChild2 both raises an error and writes an assertion report to the trace output, so the
	// two are checked separately.
	EXPECT_NE(MessageOf([&] { static_cast<const CRegistry*>(spRoot.Get())->GetChild2(7); }), "");
	EXPECT_TRUE(Trace.Has("Index out of range!! This method should only be used when iterating children.."));
}

TEST(Registry, NullSourcesAndBadDataAreReportedAndChangeNothing)
{
	spCRegistry spRoot = NewReg("R", "r");
	spRoot->AddKey("A\\B", "1");
	// A deep copy taken as reference. Each refused call below is followed by a comparison of the
	// whole tree, so a partial change to a value or a child would be noticed as well.
	spCRegistry spBefore = spRoot->Duplicate();
	struct SCase
	{
		const char* m_pWhat;
		void (*m_pfn)(CRegistry*);
		const char* m_pReport;
	};
	// These calls write a report and return without raising an error, unlike the index setters
	// that take a plain value, which raise one. In the last row the tree has one child, so index 1
	// is just past the end.
	const SCase lCases[] = {
		{"CopyDir", [](CRegistry* p) { p->CopyDir(nullptr); }, "CRegistry_Dynamic::CopyDir: null source."},
		{"AddKey", [](CRegistry* p) { p->AddKey((const CRegistry*)nullptr); }, "CRegistry_Dynamic::AddKey: null source."},
		{"SetKey", [](CRegistry* p) { p->SetKey((const CRegistry*)nullptr); }, "CRegistry_Dynamic::SetKey: null source."},
		{"SetKey index", [](CRegistry* p) { p->SetKey(0, (const CRegistry*)nullptr); }, "CRegistry_Dynamic::SetKey: null source."},
		{"SetKey bad index", [](CRegistry* p) { p->SetKey(1, p->GetChild(0)); }, "CRegistry_Dynamic::SetKey: no child at that index."},
	};
	for (const SCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pWhat);
		// A new capture for each row, so that a report from an earlier row cannot satisfy the
		// check.
		CTraceCapture Trace;
		EXPECT_EQ(MessageOf([&] { Case.m_pfn(spRoot); }), "");
		EXPECT_TRUE(Trace.Has(Case.m_pReport)) << Trace.Text();
		EXPECT_TRUE(*spRoot == *spBefore);
	}
	// Copying a node onto itself changes nothing.
	spRoot->CopyDir(spRoot, true);
	EXPECT_TRUE(*spRoot == *spBefore);
	EXPECT_FALSE(spRoot->DeleteDir("X\\B"));
	EXPECT_TRUE(*spRoot == *spBefore);

	// Bytes without data become an empty binary value.
	CTraceCapture Trace;
	spRoot->SetThisKeyd(nullptr, 4);
	EXPECT_EQ(spRoot->GetType(), REGISTRY_TYPE_DATA);
	EXPECT_EQ(spRoot->GetThisValued().Len(), 0);
	spRoot->SetThisKeyd((const uint8*)"ab", -1);
	EXPECT_EQ(spRoot->GetThisValued().Len(), 0);
	spRoot->SetThisKeyd(nullptr, 1);
	EXPECT_EQ(spRoot->GetThisValued().Len(), 0);
	// The three reports come from the null pointer with length 4, the negative length and the null
	// pointer with length 1.
	EXPECT_EQ(Trace.Count("CRegistry_Dynamic::SetThisKeyd: bad data (null pointer or negative length)."), 3);
	spRoot->SetThisKeyd((const uint8*)"abc", 3, true);
	EXPECT_EQ(spRoot->GetThisValued().Len(), 3);
	EXPECT_EQ(spRoot->GetThisValued()[2], 'c');
}

TEST(Registry, ReplacingAChildKeepsTheHashCurrent)
{
	spCRegistry spRoot = NewReg();
	spRoot->EnableHashing();
	spRoot->AddKey("A", "1");
	spRoot->AddKey("B", "2");
	EXPECT_EQ(spRoot->FindIndex("B"), 1); // builds the hash
	spCRegistry spNew = NewReg("Z", "z");
	// Replacing the child also changes the name at position 0 after the hash has been built. A
	// hash left as it was would still find "A" there and miss "Z".
	spRoot->SetKey(0, spNew.Get());
	EXPECT_EQ(spRoot->FindIndex("Z"), 0);
	EXPECT_EQ(spRoot->FindIndex("A"), -1);
	EXPECT_NE(spRoot->GetChild(0), spNew.Get()); // a copy
	EXPECT_EQ(Str(spRoot->GetValue("z")), "z");
}

TEST(Registry, HashGivesLastDuplicateScanGivesFirst)
{
	// AddReg appends the given node itself and does not look for a child of the same name. That is
	// how two KEY children come about, and why the lookups can be compared by pointer.
	spCRegistry spRoot = NewReg();
	spCRegistry spFirst = NewReg("KEY", "first");
	spCRegistry spSecond = NewReg("KEY", "second");
	spRoot->AddReg(spFirst);
	spRoot->AddReg(spSecond);

	spRoot->EnableAutoHashing(false); // fewer than 8 children: still a scan
	EXPECT_EQ(spRoot->FindChild("key"), spFirst.Get());

	spRoot->EnableHashing(false); // the node itself is hashed even without recursion
	// A hashed lookup gives the last of several children with one name, a scan gives the first.
	// Turning hashing on can therefore change the result where names repeat, and the tests below
	// use this difference to tell which way a lookup went.
	EXPECT_EQ(spRoot->FindChild("key"), spSecond.Get());
	EXPECT_EQ(spRoot->FindIndex("Key"), 1);
	EXPECT_EQ(spRoot->FindIndex("KEY", "first"), 0); // the value form always scans
	EXPECT_EQ(spRoot->FindIndex("KEY", "FIRST"), -1);
	EXPECT_EQ(spRoot->FindIndex("KEY", "FIRST", false), 0);

	// Appending releases the hash; the rebuilt one again gives the last duplicate.
	spRoot->AddReg(NewReg("KEY", "third"));
	EXPECT_EQ(Str(spRoot->FindChild("KEY")->GetThisValue()), "third");
	// Index 2 is the child "third". With it gone the last duplicate is spSecond again, which a
	// hash kept from before the deletion would not give.
	spRoot->DeleteKey(2);
	EXPECT_EQ(spRoot->FindChild("KEY"), spSecond.Get());

	// Assignment from a node without hashing takes its flags: the old hash goes and
	// lookups scan again.
	spCRegistry spPlain = NewReg();
	// AddKey with a node appends a copy even when the name is already present, so spPlain also
	// ends up with two KEY children.
	spPlain->AddKey(spFirst);
	spPlain->AddKey(spSecond);
	*spRoot = *spPlain;
	EXPECT_EQ(spRoot->FindIndex("KEY"), 0);
}

TEST(Registry, AutoHashingFromEightChildren)
{
	// Eight children of the same name with the values 0 to 7. A scan gives "0" and the hash gives
	// "7", so the value read shows which lookup was used. Eight is the smallest count at which
	// automatic hashing takes effect.
	spCRegistry spRoot = NewReg();
	for (int i = 0; i < 8; i++)
		spRoot->AddReg(NewReg("DUP", CStr("%d", i).Str()));
	EXPECT_EQ(Str(spRoot->FindChild("dup")->GetThisValue()), "0"); // no hashing asked for
	spRoot->EnableAutoHashing(true);
	EXPECT_EQ(Str(spRoot->FindChild("dup")->GetThisValue()), "7");
}

TEST(Registry, RecursiveHashingReachesEveryChild)
{
	struct SCase
	{
		const char* m_pWhat;
		void (*m_pfnEnable)(CRegistry*, bool);
	};
	const SCase lCases[] = {
		{"hashing", [](CRegistry* p, bool _bRecursive) { p->EnableHashing(_bRecursive); }},
		{"auto-hashing", [](CRegistry* p, bool _bRecursive) { p->EnableAutoHashing(_bRecursive); }},
	};
	for (const SCase& Case : lCases)
		for (bool bRecursive : {false, true})
		{
			SCOPED_TRACE(std::string(Case.m_pWhat) + (bRecursive ? " recursive" : ""));
			// Two children, each holding eight keys of one name.
			spCRegistry spRoot = NewReg();
			for (int iChild = 0; iChild < 2; iChild++)
			{
				CRegistry* pChild = spRoot->CreateDir(CStr("C%d", iChild).Str());
				for (int i = 0; i < 8; i++)
					pChild->AddReg(NewReg("DUP", CStr("%d", i).Str()));
			}
			Case.m_pfnEnable(spRoot, bRecursive);
			// The lookup runs on the children, not on the root, so "7" means that the setting was
			// passed down. Eight keys in each child are just enough for the automatic case.
			for (int iChild = 0; iChild < 2; iChild++)
				EXPECT_EQ(Str(spRoot->GetChild(iChild)->FindChild("DUP")->GetThisValue()), bRecursive ? "7" : "0") << iChild;
		}
}

TEST(Registry, HashSeesRenamedChildren)
{
	spCRegistry spRoot = NewReg();
	spRoot->EnableHashing();
	spRoot->AddKey("A", "1");
	spRoot->AddKey("B", "2");
	// This lookup builds the hash with the old names, so both renames below have to deal with an
	// existing one.
	EXPECT_EQ(spRoot->FindIndex("A"), 0);
	spRoot->RenameKey(0, "C");
	EXPECT_EQ(spRoot->FindIndex("C"), 0);
	EXPECT_EQ(spRoot->FindIndex("A"), -1);
	// Renamed through the child itself, behind the parent's hash.
	spRoot->GetChild(1)->RenameThisKey("D");
	EXPECT_EQ(spRoot->FindIndex("B"), -1);
	EXPECT_EQ(spRoot->FindIndex("D"), 1);
}

TEST(Registry, DeleteDirAndDeleteKey)
{
	spCRegistry spRoot = NewReg();
	spRoot->AddKey("A\\B", "1");
	spRoot->AddKey("A\\C", "2");
	EXPECT_FALSE(spRoot->DeleteDir("A\\X"));
	// An empty path is refused and does not delete the node itself.
	EXPECT_FALSE(spRoot->DeleteDir(""));
	EXPECT_EQ(spRoot->Find("A")->GetNumChildren(), 2);
	EXPECT_TRUE(spRoot->DeleteDir("A\\B"));
	EXPECT_EQ(spRoot->Find("A\\B"), nullptr);
	EXPECT_NE(spRoot->Find("A\\C"), nullptr);

	spRoot->ClearDirty();
	spRoot->DeleteKey("MISSING");
	EXPECT_TRUE(spRoot->IsDirty()); // set even when nothing was found
	// Deleting by name ignores case and takes the whole branch: A still holds C here, and nothing
	// of it remains.
	spRoot->DeleteKey("a");
	EXPECT_EQ(spRoot->GetNumChildren(), 0);
}

TEST(Registry, SetNumChildrenAndCreateIndexed)
{
	spCRegistry spRoot = NewReg();
	spRoot->AddKey("KEEP", "1");
	// Growing keeps the existing child and adds unnamed ones behind it.
	spRoot->SetNumChildren(3);
	ASSERT_EQ(spRoot->GetNumChildren(), 3);
	EXPECT_EQ(Str(spRoot->GetName(0)), "KEEP");
	EXPECT_EQ(spRoot->GetName(2).Len(), 0);
	spRoot->SetNumChildren(1);
	EXPECT_EQ(spRoot->GetNumChildren(), 1);
	spRoot->SetNumChildren(0);
	EXPECT_EQ(spRoot->GetNumChildren(), 0);

	spRoot->AddKey("OLD", "1");
	// Unlike SetNumChildren, this discards the children that were there: OLD is gone and both new
	// nodes are unnamed. The node count of 3 below is the root and these two.
	spRoot->CreateIndexed(2);
	ASSERT_EQ(spRoot->GetNumChildren(), 2);
	EXPECT_EQ(spRoot->GetName(0).Len(), 0);
	EXPECT_EQ(spRoot->GetNumNodes_r(), 3);
}

TEST(Registry, AddRegRefusesNullAndCycles)
{
	CTraceCapture Trace;
	spCRegistry spRoot = NewReg("ROOT");
	spCRegistry spChild = NewReg("CHILD");
	spRoot->AddReg(spChild);
	spRoot->AddReg(spCRegistry());
	// Adding a node to itself, and below adding it to its own child, would close a ring. Nodes are
	// freed with their last handle, and nodes in a ring would hold each other for good. Both calls
	// are refused with an assertion report and leave the counts as they were.
	spRoot->AddReg(spRoot);
	spChild->AddReg(spRoot);
	EXPECT_EQ(spRoot->GetNumChildren(), 1);
	EXPECT_EQ(spChild->GetNumChildren(), 0);
	EXPECT_EQ(spRoot->GetNumNodes_r(), 2);
	EXPECT_TRUE(Trace.Has("MRTC Assert: "));
}

TEST(Registry, SharedChildBelongsToBothParents)
{
	spCRegistry spA = NewReg("A");
	spCRegistry spB = NewReg("B");
	spCRegistry spShared = NewReg("S", "1");
	spA->AddReg(spShared);
	spB->AddReg(spShared);
	// Both parents hold the same node, so a change made through one is seen through the other.
	spA->GetChild(0)->SetThisKey("2");
	EXPECT_EQ(Str(spB->GetValue("S")), "2");
	spB->AddKey(spShared); // a copy, not the node
	// Child 0 of spB is the shared node and child 1 the copy just added, so writing "3" here must
	// not reach spShared.
	spB->GetChild(1)->SetThisKey("3");
	EXPECT_EQ(Str(spShared->GetThisValue()), "2");
}

// ---------------------------------------------------------------------------------
// Copies, comparison, sorting, merging
// ---------------------------------------------------------------------------------
TEST(Registry, DuplicateIsDeepAndEqual)
{
	spCRegistry spRoot = NewReg("ROOT", "r");
	spRoot->AddKey("A\\B", "1");
	spRoot->AddKeyi("N", 5);
	spRoot->AddKeyf("F", 2.5f);
	spRoot->AddKeyd("D", (const uint8*)"q", 1);
	spRoot->SetThisUserFlags(3);
	spCRegistry spCopy = spRoot->Duplicate();
	EXPECT_EQ(spCopy->GetValuei("N"), 5);
	EXPECT_FLOAT_EQ(spCopy->GetValuef("F"), 2.5f);
	// The copied float is still converted on reading: 2.5 as an int gives 2.
	EXPECT_EQ(spCopy->GetValuei("F"), 2);
	ASSERT_EQ(spCopy->GetValued("D").Len(), 1);
	EXPECT_EQ(spCopy->GetValued("D")[0], 'q');
	EXPECT_TRUE(*spCopy == *spRoot);
	EXPECT_FALSE(*spCopy != *spRoot);
	EXPECT_EQ(spCopy->GetThisUserFlags(), 3);
	EXPECT_EQ(spCopy->FindChild("N")->GetType(), REGISTRY_TYPE_INT32);

	// A write deep in the copy must leave the source alone, which shows that the nodes below the
	// root were copied too.
	spCopy->SetKey("A\\B", "2");
	EXPECT_EQ(Str(spRoot->GetValue("A\\B")), "1");
	EXPECT_TRUE(*spCopy != *spRoot);

	// Child counts must agree, either way round.
	spCRegistry spMore = spRoot->Duplicate();
	spMore->AddKey("EXTRA", "");
	EXPECT_TRUE(*spMore != *spRoot);
	// The comparison is made from both sides, since walking only the children of the smaller tree
	// would find each of them equal and overlook EXTRA.
	EXPECT_TRUE(*spRoot != *spMore);

	// Names and values compare with regard to case.
	spCRegistry spOther = spRoot->Duplicate();
	spOther->RenameThisKey("root");
	EXPECT_TRUE(*spOther != *spRoot);
}

TEST(Registry, AssignmentCopiesTreeAndDirtyFlag)
{
	spCRegistry spSource = NewReg("S", "v");
	spSource->AddKey("C", "1");
	spSource->ClearDirty();
	spCRegistry spTarget = NewReg("T", "t");
	spTarget->AddKey("OLD", "x");
	*spTarget = *spSource;
	EXPECT_TRUE(*spTarget == *spSource);
	// The flag comes from the source, which was cleared; the changes made to spTarget before the
	// assignment no longer count.
	EXPECT_FALSE(spTarget->IsDirty());
	spTarget->GetChild(0)->SetThisKey("2");
	EXPECT_EQ(Str(spSource->GetValue("C")), "1");

	// Assigning from one's own child.
	spCRegistry spParent = NewReg("P", "p");
	// The source is owned by the target here. Assigning replaces the children of spParent, and
	// CHILD is one of them, so its contents must stay alive until they have been taken over.
	spParent->AddKey("CHILD\\GRAND", "g");
	*spParent = *spParent->GetChild(0);
	EXPECT_EQ(Str(spParent->GetThisName()), "CHILD");
	EXPECT_EQ(Str(spParent->GetValue("GRAND")), "g");
}

TEST(Registry, CopyConstructionAndCopyAssignmentAreDeep)
{
	spCRegistry spSource = NewReg("S", "v");
	spSource->AddKey("A\\B", "1");
	spSource->AddKeyd("D", (const uint8*)"q", 1);
	spSource->SetThisUserFlags(0x81);
	spSource->EnableHashing();
	// The concrete type is needed to reach the copy constructor and copy assignment of
	// CRegistry_Dynamic; through the handles only the base class interface is visible.
	const CRegistry_Dynamic& Source = *static_cast<CRegistry_Dynamic*>(spSource.Get());

	spCRegistry spCopy = new CRegistry_Dynamic(Source);
	EXPECT_TRUE(*spCopy == *spSource);
	// The flags 0x81 read back as -127, because they are signed eight-bit values.
	EXPECT_EQ(spCopy->GetThisUserFlags(), -127);
	EXPECT_EQ(spCopy->GetValued("D").Len(), 1);
	spCopy->SetKey("A\\B", "2");
	EXPECT_EQ(Str(spSource->GetValue("A\\B")), "1");
	EXPECT_NE(spCopy->GetChild(0), spSource->GetChild(0));

	CRegistry_Dynamic* pTarget = new CRegistry_Dynamic;
	// The handle takes over the new node; pTarget is only kept to call the assignment on the
	// concrete type.
	spCRegistry spTarget = pTarget;
	pTarget->AddKey("OLD", "x");
	*pTarget = Source;
	EXPECT_TRUE(*spTarget == *spSource);
	EXPECT_EQ(spTarget->Find("OLD"), nullptr);
	spTarget->SetKey("A\\B", "3");
	EXPECT_EQ(Str(spSource->GetValue("A\\B")), "1");
	*pTarget = *pTarget; // self-assignment keeps the node
	EXPECT_EQ(Str(spTarget->GetValue("A\\B")), "3");
	EXPECT_EQ(spTarget->GetNumChildren(), 2);
}

TEST(Registry, SetDirtyMarksOnlyThisNode)
{
	spCRegistry spRoot = NewReg("R");
	spRoot->AddKey("C", "1");
	spRoot->ClearDirty();
	// Each node is cleared on its own, so that the flags seen below come from the SetDirty calls
	// alone.
	spRoot->GetChild(0)->ClearDirty();
	// Marking a child does not mark its parent. Code that asks the root whether anything below has
	// changed gets no answer from this flag.
	spRoot->GetChild(0)->SetDirty();
	EXPECT_TRUE(spRoot->GetChild(0)->IsDirty());
	EXPECT_FALSE(spRoot->IsDirty());
	spRoot->SetDirty();
	EXPECT_TRUE(spRoot->IsDirty());
}

TEST(Registry, SortByNameCaseInsensitiveRecursive)
{
	spCRegistry spRoot = NewReg();
	spRoot->AddKey("b", "");
	spRoot->AddKey("A", "");
	spRoot->AddKey("c\\z", "");
	spRoot->AddKey("c\\Y", "");
	spRoot->AddKey("A\\z", "");
	spRoot->AddKey("A\\Y", "");
	spRoot->EnableHashing();
	// Builds the hash while A is still at index 1. After the sort it is at 0, so a hash that was
	// kept would give the old position.
	EXPECT_EQ(spRoot->FindIndex("A"), 1);
	spRoot->Sort(false, false);
	EXPECT_EQ(Str(spRoot->GetName(0)), "A");
	EXPECT_EQ(Str(spRoot->GetName(1)), "b");
	EXPECT_EQ(Str(spRoot->GetName(2)), "c");
	EXPECT_EQ(Str(spRoot->Find("c")->GetName(0)), "Y");
	EXPECT_EQ(Str(spRoot->Find("A")->GetName(0)), "Y"); // the first child is sorted too
	EXPECT_EQ(spRoot->FindIndex("A"), 0); // the hash was released by the sort
}

TEST(Registry, CopyDirMergesKeys)
{
	spCRegistry spTarget = NewReg("T", "keep");
	spTarget->AddKey("A", "a");
	spTarget->AddKey("SUB\\X", "x");
	spCRegistry spSource = NewReg("S", "");
	spSource->AddKey("A", "");
	spSource->AddKey("B", "b");
	spSource->AddKey("SUB\\Y", "y");

	spCRegistry spRecursive = spTarget->Duplicate();
	// The recursive form merges. The name becomes "S", empty source values leave "keep" and "a" in
	// place, B is added, and SUB is entered so that it ends up with both X and Y.
	spRecursive->CopyDir(spSource, true);
	EXPECT_EQ(Str(spRecursive->GetThisName()), "S");
	EXPECT_EQ(Str(spRecursive->GetThisValue()), "keep");
	EXPECT_EQ(Str(spRecursive->GetValue("A")), "a"); // empty source value keeps the old one
	EXPECT_EQ(Str(spRecursive->GetValue("B")), "b");
	EXPECT_EQ(Str(spRecursive->GetValue("SUB\\X")), "x");
	EXPECT_EQ(Str(spRecursive->GetValue("SUB\\Y")), "y");

	spCRegistry spFlat = spTarget->Duplicate();
	// The flat form copies values without entering the children's own keys, so Y does not arrive
	// under SUB. An empty value counts as a value here and overwrites "a".
	spFlat->CopyDir(spSource, false);
	EXPECT_EQ(spFlat->GetValue("A").Len(), 0); // set, empty or not
	EXPECT_EQ(spFlat->Find("SUB\\Y"), nullptr);

	// Merging a tree into its own descendant ends.
	spCRegistry spSelf = NewReg("R");
	spSelf->AddKey("C\\D", "d");
	CRegistry* pC = spSelf->Find("C");
	// The target lies inside the source, so the source grows while it is being read, and the merge
	// must still come to an end. C takes the name R, keeps D and gains a child C, which makes the
	// two children counted below.
	pC->CopyDir(spSelf, true);
	EXPECT_EQ(Str(pC->GetThisName()), "R");
	EXPECT_EQ(Str(pC->GetValue("D")), "d");
	EXPECT_EQ(pC->GetNumChildren(), 2);
}

TEST(Registry, ClearResetsEverything)
{
	spCRegistry spReg = NewReg("N", "v");
	// A float is stored before clearing, so that the number as well as the text has to be reset:
	// both numeric reads must give 0.
	spReg->SetThisKeyf(2.5f);
	spReg->AddKey("C", "1");
	spReg->SetThisUserFlags(5);
	spReg->EnableHashing();
	spReg->Clear();
	EXPECT_EQ(spReg->GetType(), REGISTRY_TYPE_STR);
	EXPECT_EQ(spReg->GetThisValuei(), 0);
	EXPECT_EQ(spReg->GetThisValuef(), 0.0f);
	EXPECT_EQ(spReg->GetThisName().Len(), 0);
	EXPECT_EQ(spReg->GetThisValue().Len(), 0);
	EXPECT_EQ(spReg->GetNumChildren(), 0);
	EXPECT_EQ(spReg->GetThisUserFlags(), 0);
	EXPECT_FALSE(spReg->IsDirty());
}

TEST(Registry, NodesAreFreedWithTheirLastHandle)
{
	// Counts are taken relative to this value, since nodes made elsewhere may be alive already.
	int nBefore = CRegistry_Dynamic::GetNumLiveNodes();
	{
		spCRegistry spRoot = NewReg("R");
		spRoot->AddKey("A\\B\\C", "1");
		spCRegistry spCopy = spRoot->Duplicate();
		// The root with A, B and C makes four nodes and the duplicate four more, hence 8.
		EXPECT_EQ(CRegistry_Dynamic::GetNumLiveNodes(), nBefore + 8);
		// A node on the stack, copied deeply: itself and three descendants bring the count to 12.
		// At the end of the block its children must be released just like those held by handles.
		CRegistry_Dynamic Copy(*static_cast<CRegistry_Dynamic*>(spRoot.Get()));
		EXPECT_EQ(CRegistry_Dynamic::GetNumLiveNodes(), nBefore + 12);
	}
	EXPECT_EQ(CRegistry_Dynamic::GetNumLiveNodes(), nBefore);
}

// ---------------------------------------------------------------------------------
// Templates
// ---------------------------------------------------------------------------------
namespace
{
// Builds the templates that most tests below share. T1 has keys and ends in the class CFoo, T2
// builds on T1 through its CLASSNAME, and PLAIN has no CLASSNAME at all.
spCRegistry MakeTemplates()
{
	spCRegistry spTemplates = NewReg("TEMPLATES");
	CRegistry* pT1 = spTemplates->CreateDir("T1");
	pT1->AddKey("A", "1");
	pT1->AddKey("B", "2");
	pT1->AddKey("CLASSNAME", "CFoo");
	CRegistry* pT2 = spTemplates->CreateDir("T2");
	pT2->AddKey("CLASSNAME", "t1"); // template names match without regard to case
	pT2->AddKey("C", "3");
	CRegistry* pPlain = spTemplates->CreateDir("PLAIN");
	pPlain->AddKey("P", "p");
	return spTemplates;
}
} // namespace

TEST(RegistryTemplate, KeysInheritedByClassname)
{
	spCRegistry spTemplates = MakeTemplates();
	spCRegistry spTemplatesBefore = spTemplates->Duplicate();
	spCRegistry spNode = NewReg("OBJ", "");
	spNode->AddKey("CLASSNAME", "T1");
	spNode->AddKey("B", "3");

	// The node names T1, so T1's keys come in first and the node's own keys win over them: A is 1
	// from the template and B is 3 instead of 2. CLASSNAME is the exception, as the template's
	// CFoo replaces the node's T1.
	spCRegistry spEval = spTemplates->EvalTemplate_r(spNode);
	EXPECT_EQ(Str(spEval->GetThisName()), "OBJ");
	EXPECT_EQ(Str(spEval->GetValue("A")), "1");
	EXPECT_EQ(Str(spEval->GetValue("B")), "3");
	EXPECT_EQ(Str(spEval->GetValue("CLASSNAME")), "CFoo");
	EXPECT_EQ(spEval->GetNumChildren(), 3);
	// Neither the node nor the templates change.
	EXPECT_EQ(Str(spNode->GetValue("CLASSNAME")), "T1");
	EXPECT_TRUE(*spTemplates == *spTemplatesBefore);
}

TEST(RegistryTemplate, ChainResolvesFromTheRoot)
{
	spCRegistry spTemplates = MakeTemplates();
	spCRegistry spNode = NewReg("OBJ");
	spNode->AddKey("CLASSNAME", "T2");
	// The chain is followed from the node to T2 and on to T1. A and B come from T1, C comes from
	// T2, and CLASSNAME is the one at the far end, CFoo.
	spCRegistry spEval = spTemplates->EvalTemplate_r(spNode);
	EXPECT_EQ(Str(spEval->GetValue("A")), "1");
	EXPECT_EQ(Str(spEval->GetValue("B")), "2");
	EXPECT_EQ(Str(spEval->GetValue("C")), "3");
	EXPECT_EQ(Str(spEval->GetValue("CLASSNAME")), "CFoo");
}

TEST(RegistryTemplate, TemplateWithoutClassnameKeepsTemplateName)
{
	spCRegistry spTemplates = MakeTemplates();
	spCRegistry spNode = NewReg("OBJ");
	spNode->AddKey("CLASSNAME", "PLAIN");
	// PLAIN offers no CLASSNAME to put in place of the node's, so the name of the template stays.
	spCRegistry spEval = spTemplates->EvalTemplate_r(spNode);
	EXPECT_EQ(Str(spEval->GetValue("CLASSNAME")), "PLAIN");
	EXPECT_EQ(Str(spEval->GetValue("P")), "p");
}

TEST(RegistryTemplate, UnknownClassEvaluatesSubNodes)
{
	spCRegistry spTemplates = MakeTemplates();
	spCRegistry spNode = NewReg("OBJ");
	spNode->AddKey("CLASSNAME", "CReal");
	spNode->AddKey("LEAF", "T1");
	spNode->AddKey("PART\\CLASSNAME", "T1");
	// No template is called CReal, so the node keeps its class, but its sub-nodes are still
	// evaluated and PART receives the keys of T1. LEAF has the same text as a template name and
	// stays as it is, because only a CLASSNAME key refers to a template.
	spCRegistry spEval = spTemplates->EvalTemplate_r(spNode);
	EXPECT_EQ(Str(spEval->GetValue("CLASSNAME")), "CReal");
	EXPECT_EQ(Str(spEval->GetValue("LEAF")), "T1");
	EXPECT_EQ(Str(spEval->GetValue("PART\\A")), "1");
	EXPECT_EQ(Str(spEval->GetValue("PART\\CLASSNAME")), "CFoo");
}

TEST(RegistryTemplate, InfiniteInheritanceIsAnError)
{
	spCRegistry spTemplates = NewReg("TEMPLATES");
	spTemplates->AddKey("SELF\\CLASSNAME", "SELF");
	spTemplates->AddKey("T1\\CLASSNAME", "T2");
	spTemplates->AddKey("T2\\CLASSNAME", "T3");
	spTemplates->AddKey("T3\\CLASSNAME", "T1");

	// A template evaluated on its own that names itself.
	EXPECT_EQ(MessageOf([&] { spTemplates->EvalTemplate_r(spTemplates->FindChild("SELF")); }),
		"Infinite inheritance: SELF");
	// An instance of it.
	spCRegistry spNode = NewReg("OBJ");
	spNode->AddKey("CLASSNAME", "SELF");
	EXPECT_EQ(MessageOf([&] { spTemplates->EvalTemplate_r(spNode); }), "Infinite inheritance: SELF");
	// A longer cycle T1 -> T2 -> T3 -> T1.
	spNode->SetKey("CLASSNAME", "T1");
	// The chain comes back to T1 after T3, and the message names the template that is reached a
	// second time.
	EXPECT_EQ(MessageOf([&] { spTemplates->EvalTemplate_r(spNode); }), "Infinite inheritance: T1");
	// After an error, evaluation works again.
	spNode->SetKey("CLASSNAME", "NONE");
	// No template is called NONE, so this evaluation has nothing to inherit and raises no error.
	// It would fail if the names visited by the failed calls above were still remembered.
	EXPECT_EQ(MessageOf([&] { spTemplates->EvalTemplate_r(spNode); }), "");
}
