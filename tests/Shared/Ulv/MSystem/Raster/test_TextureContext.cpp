// The texture context: ID records, allocation and names, parameters, forwarding to
// containers, dirty marking of render contexts, the class and refresh lists, the
// container base and the used-texture log.
#include "Raster/MTexture.h"
#include "Raster/MTextureContext.h"

#include "MFile.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "TextureSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using NTestSupport::MessageOf;
using NTextureTest::CContextScope;
using NTextureTest::CTestRC;

namespace
{
// A container that records what reaches it.
class CTestContainer : public CTextureContainer
{
public:
	// The validity test relies on this count: local index 3 is the last valid one and 4 the first
	// outside.
	int m_nLocal = 4;
	// One entry per call as "operation local second-argument". Tests compare the whole list, so a
	// missing, extra or reordered call fails them.
	std::vector<std::string> m_lCalls;
	// Not owned. Several containers may share one vector, so it shows the order in which they were
	// refreshed; null turns logging off.
	std::vector<std::string>* m_plRefreshLog = nullptr;
	// The log test depends on the lengths: "WALL" fills four bytes exactly, while "ABCDE" needs
	// padding. The forwarding test expects "sky" at index 3.
	std::vector<std::string> m_lNames = {"WALL", "ABCDE", "Floor", "sky"};

	// Operations without a second argument leave _a at 0, which is why the expected lists hold
	// entries such as "ReleaseTextureAllMipmaps 3 0".
	void Note(const char* _pOp, int _iLocal, int _a = 0) { m_lCalls.push_back(std::string(_pOp) + " " + std::to_string(_iLocal) + " " + std::to_string(_a)); }

	void OnRefresh() override
	{
		if (m_plRefreshLog)
			m_plRefreshLog->push_back(std::to_string(m_iTextureClass));
	}
	int GetNumLocal() override { return m_nLocal; }
	// Leaves no entry in m_lCalls, so tests check the returned name instead. The at() call throws
	// for an index past the four names.
	CStr GetName(int _iLocal) override { return CStr(m_lNames.at(_iLocal).c_str()); }
	int GetTextureID(int) override { return 0; }
	void SetTextureParam(int _iLocal, int _Param, int) override { Note("SetTextureParam", _iLocal, _Param); }
	int GetTextureParam(int _iLocal, int _Param) override
	{
		Note("GetTextureParam", _iLocal, _Param);
		// The offset shows that the answer came from the container: parameter 7 comes back as
		// 1007.
		return 1000 + _Param;
	}
	void SetTextureParamfv(int _iLocal, int _Param, const fp32*) override { Note("SetTextureParamfv", _iLocal, _Param); }
	void GetTextureParamfv(int _iLocal, int _Param, fp32*) override { Note("GetTextureParamfv", _iLocal, _Param); }
	int GetTextureDesc(int _iLocal, CImage*, int& _nMipmaps) override
	{
		Note("GetTextureDesc", _iLocal);
		// The mip count travels by reference and the 2 below by return value; different numbers
		// keep the two paths apart in the checks.
		_nMipmaps = 5;
		return 2;
	}
	void GetTextureProperties(int _iLocal, CTC_TextureProperties& _Prop) override
	{
		Note("GetTextureProperties", _iLocal);
		_Prop.m_Flags = 0x20;
	}
	CImage* GetTexture(int _iLocal, int _iMip) override
	{
		Note("GetTexture", _iLocal, _iMip);
		return nullptr;
	}
	void ReleaseTexture(int _iLocal, int _iMip) override { Note("ReleaseTexture", _iLocal, _iMip); }
	void ReleaseTextureAllMipmaps(int _iLocal) override { Note("ReleaseTextureAllMipmaps", _iLocal); }
	void BuildInto(int _iLocal, CRenderContext*) override { Note("BuildIntoRC", _iLocal); }
	void BuildInto(int _iLocal, CImage**, int _n, int, int) override { Note("BuildIntoImages", _iLocal, _n); }
};

// A container whose run-time class derives from the plain container's name, as the
// used-texture log selects by class. The record is not registered with the registry.
MRTC_RuntimeClass g_PlainLikeClass("CTextureContainer_Plain", 0, 0, nullptr, &CTextureContainer::m_RuntimeClass);

class CPlainLikeContainer : public CTestContainer
{
public:
	// Changes nothing but the reported class, so a difference in the log between this container
	// and its base comes from class selection alone.
	MRTC_RuntimeClass* MRTC_GetRuntimeClass() const override { return &g_PlainLikeClass; }
};

} // namespace

// ---------------------------------------------------------------------------------
// ID record
// ---------------------------------------------------------------------------------
TEST(TextureContextIDInfo, BitPositions)
{
	CTC_TxtIDInfo Info;
	EXPECT_EQ(Info.m_ClassWord, 0);
	EXPECT_EQ(Info.m_iLocal, 0);
	Info.SetTxtClass(0xabc);
	Info.SetFlags(0x5);
	Info.SetLocal(0x1234);
	// The class takes the low 12 bits and the flags the top 4: 0x5 << 12 | 0xabc = 0x5abc.
	EXPECT_EQ(Info.m_ClassWord, 0x5abc);
	EXPECT_EQ(Info.GetTxtClass(), 0xabc);
	EXPECT_EQ(Info.GetFlags(), 5);
	Info.SetTxtClass(0x1fff); // 12 bits kept, flags untouched
	EXPECT_EQ(Info.m_ClassWord, 0x5fff);
	// 0x1a keeps its low four bits, 0xa, which replace the old 5 instead of being combined with
	// it, giving 0xafff.
	Info.SetFlags(0x1a); // low 4 bits, class untouched
	EXPECT_EQ(Info.m_ClassWord, 0xafff);
	// Pins the memory layout: four bytes, class word first, then the local index, each with its
	// low byte first.
	uint8 Bytes[4];
	memcpy(Bytes, &Info, 4);
	EXPECT_EQ(Bytes[0], 0xff);
	EXPECT_EQ(Bytes[1], 0xaf);
	EXPECT_EQ(Bytes[2], 0x34);
	EXPECT_EQ(Bytes[3], 0x12);
	CTC_TxtIDInfo Copy;
	Copy = Info;
	EXPECT_EQ(memcmp(&Copy, &Info, 4), 0);
}

// ---------------------------------------------------------------------------------
// Creation, allocation and names
// ---------------------------------------------------------------------------------
TEST(TextureContext, CreateRefusesBadCapacitiesUnchanged)
{
	TPtr<CTextureContext> spTC = new CTextureContext;
	// A valid table comes first, so that each refused call below has a state it could damage.
	spTC->Create(64, 0);
	// 33 is not a multiple of 32. The values -32 and 65536 are, so they must be refused for their
	// size.
	for (int Capacity : {0, 33, -32, 65536})
	{
		EXPECT_NE(MessageOf([&] { spTC->Create(Capacity, 0); }), "") << Capacity;
		EXPECT_EQ(spTC->GetIDCapacity(), 64);
	}
	// The table still works after the refusals and hands out its first ID as usual.
	EXPECT_EQ(spTC->AllocID(0, 0, "A"), 1);
}

TEST(TextureContext, AllocatesFromOneAndFindsNames)
{
	TPtr<CTextureContext> spTC = new CTextureContext;
	spTC->Create(12288, 0);
	EXPECT_EQ(spTC->GetIDCapacity(), 12288);
	EXPECT_EQ(spTC->GetTextureID("NOSUCH"), 0);
	EXPECT_EQ(spTC->GetTextureID((const char*)nullptr), 0);
	const char* pName = "Wall_Brick";
	// Class and local index are cut to their fields: 4097 = 0x1001 keeps 12 bits and becomes 1,
	// 0x12345 keeps 16 bits and becomes 0x2345.
	EXPECT_EQ(spTC->AllocID(4097, 0x12345, pName), 1);
	EXPECT_EQ(spTC->AllocID(2, 3, nullptr), 2);
	CTC_TxtIDInfo Info = spTC->GetTxtIDInfo(1);
	EXPECT_EQ(Info.GetTxtClass(), 1);
	EXPECT_EQ(Info.GetLocal(), 0x2345);
	EXPECT_EQ(Info.GetFlags(), CTC_TXTIDFLAGS_ALLOCATED);
	EXPECT_EQ(spTC->GetLocal(1), 0x2345);
	// Lookup ignores case but needs the full name, so the shortened "Wall_Bric" below finds
	// nothing.
	EXPECT_EQ(spTC->GetTextureID("WALL_BRICK"), 1);
	EXPECT_EQ(spTC->GetTextureID("wall_brick"), 1);
	EXPECT_EQ(spTC->GetTextureID("Wall_Bric"), 0);
}

TEST(TextureContext, FreedIDIsReusedWithoutOldFlagsOrName)
{
	TPtr<CTextureContext> spTC = new CTextureContext;
	spTC->Create(64, 0);
	const int ID = spTC->AllocID(0, 0, "OLD");
	// A second name in the table shows at the end that removing "OLD" leaves other lookups intact.
	spTC->AllocID(0, 1, "OTHER");
	// Sets flags that the next owner of this ID would inherit if freeing or allocating did not
	// reset the record.
	spTC->SetTextureParam(ID, CTC_TEXTUREPARAM_FLAGS, CTC_TXTIDFLAGS_USED | CTC_TXTIDFLAGS_RESIDENT);
	spTC->FreeID(ID);
	EXPECT_EQ(spTC->GetTxtIDInfo(ID).m_ClassWord, 0);
	EXPECT_EQ(spTC->GetTextureID("OLD"), 0);
	// Reallocated without a name, so a stale entry for "OLD" would show up in the lookup below.
	EXPECT_EQ(spTC->AllocID(0, 2, nullptr), ID);
	EXPECT_EQ(spTC->GetTextureFlags(ID), CTC_TXTIDFLAGS_ALLOCATED);
	EXPECT_EQ(spTC->GetTextureID("OLD"), 0);
	EXPECT_EQ(spTC->GetTextureID("OTHER"), ID + 1);
}

// Two kinds of bad ID are treated differently: reserved or out-of-range IDs are ignored without an
// exception, while an ID inside the table that is not allocated throws.
TEST(TextureContext, FreeIDIgnoresReservedAndOutOfRangeAndRefusesDoubleFree)
{
	TPtr<CTextureContext> spTC = new CTextureContext;
	spTC->Create(64, 0);
	for (int ID : {-1, 0, 64, 1000})
		EXPECT_EQ(MessageOf([&] { spTC->FreeID(ID); }), "") << ID;
	// ID 0 stays reserved: it is never handed out.
	EXPECT_EQ(spTC->AllocID(0, 0, "A"), 1);
	spTC->FreeID(1);
	EXPECT_NE(MessageOf([&] { spTC->FreeID(1); }), "");
	EXPECT_EQ(spTC->AllocID(0, 0, "B"), 1);
	// ID 2 was never allocated and is refused just like an ID freed twice.
	EXPECT_NE(MessageOf([&] { spTC->FreeID(2); }), "");
	EXPECT_EQ(spTC->GetTextureFlags(1), CTC_TXTIDFLAGS_ALLOCATED);
}

TEST(TextureContext, RunsOutOfIDs)
{
	TPtr<CTextureContext> spTC = new CTextureContext;
	spTC->Create(32, 0);
	// With ID 0 reserved, a capacity of 32 yields 31 IDs, handed out in rising order.
	for (int i = 1; i < 32; i++)
		EXPECT_EQ(spTC->AllocID(0, i, nullptr), i);
	EXPECT_EQ(MessageOf([&] { spTC->AllocID(0, 0, nullptr); }), "Out of texture-IDs.");
	// The second failing call must throw again, this time checked for the function name that the
	// exception carries.
	EXPECT_NE(NTestSupport::FunctionOf([&] { spTC->AllocID(0, 0, nullptr); }).find("AllocID"), std::string::npos);
}

TEST(TextureContext, SameNameOnTwoIDsFindsOne)
{
	TPtr<CTextureContext> spTC = new CTextureContext;
	spTC->Create(64, 0);
	const int a = spTC->AllocID(0, 0, "TWIN");
	const int b = spTC->AllocID(0, 1, "twin");
	// Which twin is found is left open. The rule is that after freeing the found one, the name
	// leads to the other.
	const int Found = spTC->GetTextureID("Twin");
	EXPECT_TRUE(Found == a || Found == b);
	spTC->FreeID(Found);
	EXPECT_EQ(spTC->GetTextureID("TWIN"), Found == a ? b : a);
}

TEST(TextureContext, UnsupportedFormsThrow)
{
	TPtr<CTextureContext> spTC = new CTextureContext;
	spTC->Create(64, 0);
	// The cast to uint32 selects the overload that takes a numeric name, which exists but throws.
	EXPECT_EQ(MessageOf([&] { spTC->AllocID(0, 0, uint32(5)); }), "Can't use NameID, use Name instead!");
	EXPECT_EQ(MessageOf([&] { spTC->GetTextureID(uint32(5)); }), "Can't use TxtNameID. Use TxtName instead!");
	EXPECT_EQ(MessageOf([&] { spTC->MakeDirtyIndirectInterleaved(nullptr, nullptr, 0, 0); }), "JUNK!");
}

// ---------------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------------
TEST(TextureContext, FlagParameters)
{
	TPtr<CTextureContext> spTC = new CTextureContext;
	spTC->Create(64, 0);
	const int ID = spTC->AllocID(0, 0, nullptr);
	// Value 2 is the allocated flag. Neither the set parameter (1) nor the clear parameter (2) may
	// touch it, since it records whether the ID is in use.
	EXPECT_EQ(MessageOf([&] { spTC->SetTextureParam(ID, 1, 2); }), "Invalid parameter to CTC_TEXTUREPARAM_FLAGS.");
	EXPECT_EQ(MessageOf([&] { spTC->SetTextureParam(ID, 2, 2); }), "Invalid parameter to CTC_TEXTUREPARAM_CLEARFLAGS.");
	// Flags are added to those present: 9 | 2 = 0xb, where 2 is the allocated flag from AllocID.
	spTC->SetTextureParam(ID, 1, 9);
	EXPECT_EQ(spTC->GetTextureFlags(ID), 0xb);
	EXPECT_EQ(spTC->GetTextureParam(ID, 1), 0xb);
	// Clears the given bits and keeps the rest: 0xb without 1 is 0xa.
	spTC->SetTextureParam(ID, 2, 1);
	EXPECT_EQ(spTC->GetTextureFlags(ID), 0xa);
	// 0xa | 0x14 = 0x1e, of which 0xe remains.
	spTC->SetTextureParam(ID, 1, 0x14); // only the low 4 bits of the result are kept
	EXPECT_EQ(spTC->GetTextureFlags(ID), 0xe);

	// ID 0 is ignored; its flags are readable.
	spTC->SetTextureParam(0, 1, 8);
	EXPECT_EQ(spTC->GetTextureParam(0, 1), 0);
	// 64 is the first ID past the table and throws, unlike the reserved ID 0, which is skipped
	// without an exception.
	EXPECT_NE(MessageOf([&] { spTC->SetTextureParam(64, 1, 8); }), "");
}

TEST(TextureContext, UnallocatedIDParameterIsReportedAndIgnored)
{
	TPtr<CTextureContext> spTC = new CTextureContext;
	spTC->Create(64, 0);
	// Static because the sink lambda captures nothing and could not reach a local string. It
	// outlives the test body, hence the clear() before use.
	static std::string s_Trace;
	s_Trace.clear();
	MRTC_SetTraceSink([](const char* _pText) { s_Trace += _pText; });
	EXPECT_EQ(MessageOf([&] { spTC->SetTextureParam(5, 1, 8); }), "");
	// The sink is removed before the checks, so s_Trace holds just the output of the call under
	// test.
	MRTC_SetTraceSink(nullptr);
	EXPECT_NE(s_Trace.find("Texture not allocated 5"), std::string::npos) << s_Trace;
	EXPECT_NE(s_Trace.find("MRTC Assert:"), std::string::npos) << s_Trace;
	EXPECT_EQ(spTC->GetTextureFlags(5), 0);
}

// The two ends differ: an ID at or past the capacity reads as having no flags, while a negative
// one throws.
TEST(TextureContext, GetTextureFlagsOutsideTheTable)
{
	TPtr<CTextureContext> spTC = new CTextureContext;
	spTC->Create(64, 0);
	EXPECT_EQ(spTC->GetTextureFlags(64), 0);
	EXPECT_EQ(spTC->GetTextureFlags(100000), 0);
	EXPECT_NE(MessageOf([&] { spTC->GetTextureFlags(-1); }), "");
}

// ---------------------------------------------------------------------------------
// Forwarding to containers
// ---------------------------------------------------------------------------------
TEST(TextureContext, ForwardsToOwnerWithLocalIndex)
{
	CContextScope Scope;
	// Takes class 0 and must receive nothing. It would catch forwarding that ignores the class
	// stored in the ID.
	TPtr<CTestContainer> spA = new CTestContainer;
	TPtr<CTestContainer> spB = new CTestContainer;
	// Local index 3 differs from both the class (1) and the ID (1), so passing the wrong number to
	// the container shows up in the recorded calls.
	const int ID = Scope.m_pTC->AllocID(spB->GetTextureClass(), 3, nullptr);
	CTextureContext* pTC = Scope.m_pTC;

	EXPECT_EQ(pTC->GetTextureParam(ID, 7), 1007);
	// Parameter 7 reaches the container, whereas the flag parameters 1 and 2 are handled by the
	// context itself.
	pTC->SetTextureParam(ID, 7, 1);
	fp32 Values[4] = {};
	pTC->SetTextureParamfv(ID, 8, Values);
	pTC->GetTextureParamfv(ID, 9, Values);
	int nMips = 0;
	EXPECT_EQ(pTC->GetTextureDesc(ID, nullptr, nMips), 2);
	EXPECT_EQ(nMips, 5);
	CTC_TextureProperties Prop;
	pTC->GetTextureProperties(ID, Prop);
	EXPECT_EQ(Prop.m_Flags, 0x20u);
	EXPECT_STREQ(pTC->GetName(ID).Str(), "sky");
	EXPECT_EQ(pTC->GetTexture(ID, 2), nullptr);
	pTC->ReleaseTexture(ID, 2);
	pTC->ReleaseTextureAllMipmaps(ID);
	pTC->BuildInto(ID, (CRenderContext*)nullptr);
	pTC->BuildInto(ID, nullptr, 6, 0, 0);
	EXPECT_EQ(pTC->GetTextureContainer(ID), spB.Get());

	EXPECT_TRUE(spA->m_lCalls.empty());
	// GetName and GetTextureContainer are missing here because the test container does not record
	// the first and the second returns a pointer without calling it.
	EXPECT_EQ(spB->m_lCalls, std::vector<std::string>({"GetTextureParam 3 7", "SetTextureParam 3 7", "SetTextureParamfv 3 8",
								 "GetTextureParamfv 3 9", "GetTextureDesc 3 0", "GetTextureProperties 3 0",
								 "GetTexture 3 2", "ReleaseTexture 3 2", "ReleaseTextureAllMipmaps 3 0",
								 "BuildIntoRC 3 0", "BuildIntoImages 3 6"}));
}

TEST(TextureContext, EmptyClassSlotMessages)
{
	CContextScope Scope;
	CTextureContext* pTC = Scope.m_pTC;
	int iTC;
	{
		// The inner block destroys the container at its end, leaving an ID that still points to a
		// class slot now empty.
		TPtr<CTestContainer> spA = new CTestContainer;
		iTC = spA->GetTextureClass();
		pTC->AllocID(iTC, 2, nullptr);
	}
	EXPECT_EQ(pTC->GetTextureContainer(1), nullptr);
	const std::string Invalid = "Invalid ID 1";
	// The GetTexture and release calls report the ID, class and local index, so the message has to
	// be built from the class actually assigned.
	const std::string InvalidTxt = "Invalid TextureID (ID 1, iTC " + std::to_string(iTC) + ", iL 2)";
	fp32 Values[4] = {};
	int nMips = 0;
	CTC_TextureProperties Prop;
	struct CCase
	{
		std::function<void()> m_Call;
		std::string m_Message;
	};
	// The lambdas capture by reference, so Values, nMips and Prop must stay alive until the loop
	// below has run them.
	const std::vector<CCase> lCases = {
		{[&] { pTC->GetTextureParam(1, 7); }, Invalid},
		{[&] { pTC->SetTextureParam(1, 7, 0); }, Invalid},
		{[&] { pTC->SetTextureParamfv(1, 7, Values); }, Invalid},
		{[&] { pTC->GetTextureParamfv(1, 7, Values); }, Invalid},
		{[&] { pTC->GetTextureDesc(1, nullptr, nMips); }, Invalid},
		{[&] { pTC->GetTextureProperties(1, Prop); }, Invalid},
		{[&] { pTC->GetName(1); }, Invalid},
		{[&] { pTC->GetTexture(1, 0); }, InvalidTxt},
		{[&] { pTC->ReleaseTexture(1, 0); }, InvalidTxt},
		{[&] { pTC->ReleaseTextureAllMipmaps(1); }, InvalidTxt},
		{[&] { pTC->BuildInto(1, (CRenderContext*)nullptr); }, "Invalid TextureID"},
		{[&] { pTC->BuildInto(1, nullptr, 1, 0, 0); }, "Invalid TextureID"},
	};
	for (size_t i = 0; i < lCases.size(); i++)
		EXPECT_EQ(MessageOf(lCases[i].m_Call), lCases[i].m_Message) << "case " << i;
	// An ID beyond the table or a class beyond the list is a range error.
	EXPECT_NE(MessageOf([&] { pTC->GetName(12288); }), "");
	// AllocID accepts a class that has no slot. The error appears when ID 2 is used, because the
	// class list is shorter than 100.
	pTC->AllocID(100, 0, nullptr);
	EXPECT_NE(MessageOf([&] { pTC->GetName(2); }), "");
}

// Freeing zeroes the record, so class and local index both read 0. Without a check of the
// allocated flag, calls on a freed ID would reach whichever container holds class 0.
TEST(TextureContext, FreedIDIsRefusedInsteadOfReachingClassZero)
{
	CContextScope Scope;
	CTextureContext* pTC = Scope.m_pTC;
	TPtr<CTestContainer> spA = new CTestContainer; // class 0, where a freed ID points
	// An ASSERT, because the test proves nothing unless a real container sits in class 0.
	ASSERT_EQ(spA->GetTextureClass(), 0);
	const int ID = pTC->AllocID(0, 3, nullptr);
	pTC->FreeID(ID);
	fp32 Values[4] = {};
	int nMips = 0;
	CTC_TextureProperties Prop;
	const std::string Invalid = "Invalid ID " + std::to_string(ID);
	// Expects iL 0 although the ID was allocated with local index 3, since freeing wiped the
	// record.
	const std::string InvalidTxt = "Invalid TextureID (ID " + std::to_string(ID) + ", iTC 0, iL 0)";
	struct CCase
	{
		std::function<void()> m_Call;
		std::string m_Message;
	};
	const std::vector<CCase> lCases = {
		{[&] { pTC->GetTextureParam(ID, 7); }, Invalid},
		{[&] { pTC->SetTextureParamfv(ID, 7, Values); }, Invalid},
		{[&] { pTC->GetTextureParamfv(ID, 7, Values); }, Invalid},
		{[&] { pTC->GetTextureDesc(ID, nullptr, nMips); }, Invalid},
		{[&] { pTC->GetTextureProperties(ID, Prop); }, Invalid},
		{[&] { pTC->GetName(ID); }, Invalid},
		{[&] { pTC->GetTexture(ID, 0); }, InvalidTxt},
		{[&] { pTC->ReleaseTexture(ID, 0); }, InvalidTxt},
		{[&] { pTC->ReleaseTextureAllMipmaps(ID); }, InvalidTxt},
		{[&] { pTC->BuildInto(ID, (CRenderContext*)nullptr); }, "Invalid TextureID"},
		{[&] { pTC->BuildInto(ID, nullptr, 1, 0, 0); }, "Invalid TextureID"},
	};
	for (size_t i = 0; i < lCases.size(); i++)
		EXPECT_EQ(MessageOf(lCases[i].m_Call), lCases[i].m_Message) << "case " << i;
	// Nothing reached the container of class 0.
	EXPECT_TRUE(spA->m_lCalls.empty());
}

// The ID record has 12 bits for the class, so 4096 classes (0 to 4095) fit. Class 4096 would be
// cut to 0 and its textures would go to the wrong container.
TEST(TextureContext, A4097thClassIsRefusedInsteadOfAliasing)
{
	CContextScope Scope;
	CTextureContext* pTC = Scope.m_pTC;
	std::vector<TPtr<CTestContainer>> lspTC;
	for (int i = 0; i < 4096; i++)
		lspTC.push_back(new CTestContainer);
	EXPECT_EQ(lspTC.back()->GetTextureClass(), 4095);
	EXPECT_EQ(MessageOf([] { TPtr<CTestContainer> sp = new CTestContainer; }),
		"Too many texture classes: at most 4096 can be registered.");
	// The refused container must not have lengthened the list.
	EXPECT_EQ(pTC->GetNumTC(), 4096);
	// A freed slot is taken again.
	lspTC[1] = nullptr;
	TPtr<CTestContainer> spAgain = new CTestContainer;
	EXPECT_EQ(spAgain->GetTextureClass(), 1);
}

TEST(TextureContext, IsValidID)
{
	CContextScope Scope;
	CTextureContext* pTC = Scope.m_pTC;
	TPtr<CTestContainer> spA = new CTestContainer;
	// Local index 3 is the last one valid for a container that reports four.
	const int Good = pTC->AllocID(spA->GetTextureClass(), 3, nullptr);
	const int Grown = pTC->AllocID(spA->GetTextureClass(), 4, nullptr); // local == GetNumLocal()
	// A class that no container has registered makes the ID invalid but does not throw, whereas an
	// ID past the table does, as the last check shows.
	const int NoClass = pTC->AllocID(spA->GetTextureClass() + 1, 0, nullptr);
	EXPECT_TRUE(pTC->IsValidID(Good));
	EXPECT_FALSE(pTC->IsValidID(Grown));
	EXPECT_FALSE(pTC->IsValidID(NoClass));
	EXPECT_FALSE(pTC->IsValidID(0));
	pTC->FreeID(Good);
	EXPECT_FALSE(pTC->IsValidID(Good));
	EXPECT_NE(MessageOf([&] { pTC->IsValidID(12288); }), "");
}

// ---------------------------------------------------------------------------------
// Render contexts and dirty marking
// ---------------------------------------------------------------------------------
TEST(TextureContext, MakeDirtyClearsOnlyTheBuiltBit)
{
	TPtr<CTextureContext> spTC = new CTextureContext;
	spTC->Create(64, 0);
	// Short has room for four IDs, 16 bytes in all, so it must be removed before IDs 5 and up are
	// marked.
	CTestRC RC0(64), RC1(64), Short(4);
	EXPECT_EQ(spTC->AddRenderContext(&RC0), 0);
	EXPECT_EQ(spTC->AddRenderContext(&Short), 1);
	EXPECT_EQ(spTC->AddRenderContext(&RC1), 2);
	spTC->RemoveRenderContext(1);

	spTC->MakeDirty(5);
	uint32 lIDs32[] = {7, 63};
	spTC->MakeDirty(lIDs32, 2);
	uint16 lIDs16[] = {9};
	spTC->MakeDirty(lIDs16, 1);
	for (CTestRC* pRC : {&RC0, &RC1})
		for (int ID = 0; ID < 64; ID++)
		{
			const bool bDirty = ID == 5 || ID == 7 || ID == 63 || ID == 9;
			// Each ID has four bytes, and the built bit is bit 0 of byte 2. Clearing it turns 0xff
			// into 0xfe and leaves the other seven bits set.
			EXPECT_EQ(pRC->Entry(ID, 2), bDirty ? 0xfe : 0xff) << ID;
			EXPECT_EQ(pRC->Entry(ID, 0), 0xff);
			EXPECT_EQ(pRC->Entry(ID, 1), 0xff);
			EXPECT_EQ(pRC->Entry(ID, 3), 0xff);
		}
	EXPECT_EQ(Short.m_Table, std::vector<uint8>(16, 0xff)); // removed: untouched

	// Freeing an ID makes it dirty too.
	const int ID = spTC->AllocID(0, 0, nullptr);
	// Restores the byte, so that the 0xfe seen afterwards can come from FreeID alone.
	RC0.m_Table[size_t(ID) * 4 + 2] = 0xff;
	spTC->FreeID(ID);
	EXPECT_EQ(RC0.Entry(ID, 2), 0xfe);

	// A removed slot is reused.
	EXPECT_EQ(spTC->AddRenderContext(&Short), 1);
	// Counts slots, not additions: four AddRenderContext calls used three slots because slot 1 was
	// filled twice.
	EXPECT_EQ(spTC->GetNumRC(), 3);
}

TEST(TextureContext, MakeDirtyRefusesIDsOutsideTheCapacity)
{
	TPtr<CTextureContext> spTC = new CTextureContext;
	spTC->Create(64, 0);
	CTestRC RC(64);
	spTC->AddRenderContext(&RC);
	// The valid 3 stands before the invalid 64 on purpose. The final table check demands that a
	// refused list marks nothing, not even the entries ahead of the bad one.
	uint32 lIDs32[] = {3, 64};
	EXPECT_NE(MessageOf([&] { spTC->MakeDirty(lIDs32, 2); }), "");
	uint16 lIDs16[] = {3, 0xffff};
	EXPECT_NE(MessageOf([&] { spTC->MakeDirty(lIDs16, 2); }), "");
	EXPECT_NE(MessageOf([&] { spTC->MakeDirty(-1); }), "");
	EXPECT_NE(MessageOf([&] { spTC->MakeDirty(lIDs16, -1); }), "");
	// 64 IDs at four bytes each give 256 bytes, all still at their initial value.
	EXPECT_EQ(RC.m_Table, std::vector<uint8>(256, 0xff));
}

TEST(TextureContext, MakeDirtyArraysRefuseMoreThan32RenderContextSlots)
{
	TPtr<CTextureContext> spTC = new CTextureContext;
	spTC->Create(64, 0);
	// The vector gets its full size here because the addresses of its elements are registered
	// below; growing it later would move them.
	std::vector<CTestRC> lRC(33, CTestRC(64));
	for (CTestRC& RC : lRC)
		spTC->AddRenderContext(&RC);
	spTC->RemoveRenderContext(32); // empty slots count too
	uint32 lIDs32[] = {3};
	uint16 lIDs16[] = {3};
	EXPECT_EQ(MessageOf([&] { spTC->MakeDirty(lIDs32, 1); }), "Too many RenderContexts.");
	EXPECT_EQ(MessageOf([&] { spTC->MakeDirty(lIDs16, 1); }), "Too many RenderContexts.");
	// The form for a single ID has no such limit and still marks with 33 slots.
	spTC->MakeDirty(3);
	EXPECT_EQ(lRC[31].Entry(3, 2), 0xfe);
	// Slots run from 0 to 32, so 33 lies outside the list and throws.
	EXPECT_NE(MessageOf([&] { spTC->RemoveRenderContext(33); }), "");
}

// ---------------------------------------------------------------------------------
// Texture classes and the refresh list
// ---------------------------------------------------------------------------------
TEST(TextureContext, ContainersRegisterAndReuseSlots)
{
	CContextScope Scope;
	CTextureContext* pTC = Scope.m_pTC;
	TPtr<CTestContainer> spA = new CTestContainer;
	TPtr<CTestContainer> spB = new CTestContainer;
	EXPECT_EQ(spA->GetTextureClass(), 0);
	EXPECT_EQ(spB->GetTextureClass(), 1);
	EXPECT_EQ(spA->GetTextureContext(), pTC);
	// Dropping the last reference destroys the container and empties slot 0. The slot count stays
	// at 2, and the next container takes the gap.
	spA = nullptr;
	EXPECT_EQ(pTC->GetNumTC(), 2);
	TPtr<CTestContainer> spC = new CTestContainer;
	EXPECT_EQ(spC->GetTextureClass(), 0);
	EXPECT_EQ(pTC->GetNumTC(), 2);
}

TEST(TextureContext, RefreshListOrderAndUnlinking)
{
	CContextScope Scope;
	CTextureContext* pTC = Scope.m_pTC;
	std::vector<std::string> Log;
	std::vector<TPtr<CTestContainer>> l;
	for (int i = 0; i < 4; i++)
	{
		l.push_back(new CTestContainer);
		l.back()->m_plRefreshLog = &Log;
	}
	// Each newly enabled class goes to the head of the list, so enabling 0, 1, 2 refreshes in the
	// order 2, 1, 0. Enabling a linked class again neither repeats nor moves it.
	pTC->EnableTextureClassRefresh(0);
	pTC->EnableTextureClassRefresh(1);
	pTC->EnableTextureClassRefresh(2);
	pTC->EnableTextureClassRefresh(1); // already linked: once
	pTC->EnableTextureClassRefresh(0);
	pTC->Refresh();
	EXPECT_EQ(Log, std::vector<std::string>({"2", "1", "0"}));

	Log.clear();
	// Unlinking from the middle has to join the neighbours 2 and 0 and clear the removed
	// container's own links, both checked below.
	pTC->DisableTextureClassRefresh(1); // middle
	pTC->DisableTextureClassRefresh(3); // not linked: nothing
	pTC->Refresh();
	EXPECT_EQ(Log, std::vector<std::string>({"2", "0"}));
	EXPECT_EQ(l[1]->GetNextRefresh(), nullptr);
	EXPECT_EQ(l[1]->GetPrevRefresh(), nullptr);

	// Removing the head class unlinks it first; destroying a container does the same.
	Log.clear();
	// Class 2 is the head. This removes its registration while the container object itself lives
	// on until l[2] is cleared.
	pTC->RemoveTextureClass(2);
	EXPECT_EQ(pTC->GetRefreshHead(), l[0].Get());
	l[2] = nullptr; // its slot is already empty: the destructor ignores the error
	pTC->Refresh();
	EXPECT_EQ(Log, std::vector<std::string>({"0"}));
	l[0] = nullptr;
	EXPECT_EQ(pTC->GetRefreshHead(), nullptr);

	// Slots 0 and 2 exist but are empty, which gives this message; index 4 is past the list and is
	// a range error instead.
	EXPECT_EQ(MessageOf([&] { pTC->EnableTextureClassRefresh(0); }), "Invalid TC.");
	EXPECT_EQ(MessageOf([&] { pTC->DisableTextureClassRefresh(2); }), "Invalid TC.");
	EXPECT_NE(MessageOf([&] { pTC->EnableTextureClassRefresh(4); }), "");
}

// ---------------------------------------------------------------------------------
// Container base
// ---------------------------------------------------------------------------------
TEST(TextureContainer, NeedsARegisteredContext)
{
	// No CContextScope exists in this test, so the container's constructor finds no context under
	// the name and throws.
	EXPECT_EQ(MessageOf([] { TPtr<CTestContainer> sp = new CTestContainer; }), "No texture-context available.");
	// An object of another class under the name counts as missing.
	TPtr<CReferenceCount> spOther = new CReferenceCount;
	MRTC_GetObjectManager()->RegisterObject(spOther, "SYSTEM.TEXTURECONTEXT");
	EXPECT_EQ(MessageOf([] { TPtr<CTestContainer> sp = new CTestContainer; }), "No texture-context available.");
	// Must be undone here, or the wrong object would stay registered under the context's name for
	// later tests.
	MRTC_GetObjectManager()->UnregisterObject(spOther, "SYSTEM.TEXTURECONTEXT");
}

TEST(TextureContainer, KeepsItsContextAlive)
{
	// Declared outside the block so that the container outlives the scope that registered the
	// context.
	TPtr<CTestContainer> spA;
	CTextureContext* pTC;
	{
		CContextScope Scope;
		// A raw pointer that holds no reference, so the container's own reference is what keeps
		// the context alive after the block.
		pTC = Scope.m_pTC;
		spA = new CTestContainer;
	}
	// The context is unregistered and its creator's reference is gone, yet the
	// container still unregisters from a live context.
	EXPECT_EQ(spA->GetTextureContext(), pTC);
	EXPECT_EQ(pTC->GetNumTC(), 1);
	spA = nullptr;
}

namespace
{
// Only the pure operations: everything else is the base behaviour.
class CBaseContainer : public CTextureContainer
{
public:
	int GetNumLocal() override { return 1; }
	int GetTextureID(int) override { return 0; }
	int GetTextureDesc(int, CImage*, int&) override { return 0; }
	void BuildInto(int, CImage**, int, int, int) override {}
};
} // namespace

TEST(TextureContainer, BaseBehaviour)
{
	CContextScope Scope;
	// Occupies class 0, so the container under test gets class 1 and its default name shows a
	// class number other than zero.
	TPtr<CTestContainer> spFirst = new CTestContainer;
	TPtr<CBaseContainer> sp = new CBaseContainer;
	// The base builds the name from the numbers alone: local index 7 is accepted although
	// GetNumLocal() is 1.
	EXPECT_STREQ(sp->GetName(7).Str(), "TxtClass 1, Local 7");
	EXPECT_EQ(sp->GetLocal("X"), -1);
	EXPECT_EQ(sp->GetTextureParam(0, 5), 0);
	fp32 Values[2] = {1.5f, 2.5f};
	// The base version writes nothing, so the values set beforehand must survive.
	sp->GetTextureParamfv(0, 5, Values);
	EXPECT_EQ(Values[0], 1.5f);
	CTC_TextureProperties Prop;
	// Non-default values make it visible that the base resets the whole structure.
	Prop.m_Flags = 7;
	Prop.m_Spare2 = 9;
	sp->GetTextureProperties(0, Prop);
	EXPECT_TRUE(Prop == CTC_TextureProperties());
	EXPECT_EQ(sp->GetTexture(0, 0), nullptr);
	TPtr<CTextureContainer> spAsBase = *sp;
	EXPECT_EQ(spAsBase.Get(), sp.Get());
}

// ---------------------------------------------------------------------------------
// Used-texture log
// ---------------------------------------------------------------------------------
using NTextureTest::CLogDirScope;

TEST(TextureContextLog, NothingWithoutSystem)
{
	CLogDirScope Dir;
	TPtr<CTextureContext> spTC = new CTextureContext;
	spTC->Create(64, 0);
	spTC->LogUsed();
	// Starts at the opposite of the expected result, so the check passes only if Read sets it.
	bool bExists = true;
	Dir.Read(bExists);
	EXPECT_FALSE(bExists);
}

TEST(TextureContextLog, EmptyLogHoldsZero)
{
	CLogDirScope Dir;
	NTestSupport::CSystemScope System;
	TPtr<CTextureContext> spTC = new CTextureContext;
	spTC->Create(64, 0);
	// Allocated but not marked as used, so the log must still hold no names.
	spTC->AllocID(0, 0, nullptr);
	spTC->LogUsed();
	bool bExists = false;
	// The file is written even with nothing to list: a four-byte count of zero.
	EXPECT_EQ(Dir.Read(bExists), std::vector<uint8>({0, 0, 0, 0}));
	EXPECT_TRUE(bExists);
}

TEST(TextureContextLog, ListsUsedTexturesOfPlainContainersInIDOrder)
{
	CLogDirScope Dir;
	NTestSupport::CSystemScope System;
	CContextScope Scope(64);
	CTextureContext* pTC = Scope.m_pTC;
	// This container's texture is marked as used too, but its run-time class does not derive from
	// the plain one, so the log must leave it out.
	TPtr<CTestContainer> spOther = new CTestContainer;
	TPtr<CPlainLikeContainer> spPlain = new CPlainLikeContainer;
	const int idWall = pTC->AllocID(spPlain->GetTextureClass(), 0, nullptr);
	const int idOther = pTC->AllocID(spOther->GetTextureClass(), 0, nullptr);
	// Belongs to the plain container but is never marked as used, so "Floor" must not appear.
	const int idUnused = pTC->AllocID(spPlain->GetTextureClass(), 2, nullptr);
	// Local index 1 is allocated after local index 2, and the names are expected in the order of
	// their IDs.
	const int idAbcde = pTC->AllocID(spPlain->GetTextureClass(), 1, nullptr);
	for (int ID : {idWall, idOther, idAbcde})
		pTC->SetTextureParam(ID, CTC_TEXTUREPARAM_FLAGS, CTC_TXTIDFLAGS_USED);
	(void)idUnused;
	pTC->LogUsed();
	bool bExists = false;
	// A count comes first, then for each name its length and characters, filled with blanks to a
	// multiple of four. The stored length is the real one: "ABCDE" has length 5 and takes 8 bytes.
	EXPECT_EQ(Dir.Read(bExists), std::vector<uint8>({2, 0, 0, 0,                            // two names
								 4, 0, 0, 0, 'W', 'A', 'L', 'L',                  // no padding
								 5, 0, 0, 0, 'A', 'B', 'C', 'D', 'E', ' ', ' ', ' '})); // padded to 4
}
