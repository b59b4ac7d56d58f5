// Thin arrays, object links and ID heaps (with the heap's file form).
#include "MDA_ThinArray.h"
#include "MRTC_Exception.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using NTestSupport::FunctionOf;
using NTestSupport::MessageOf;

// In-memory file: reads past the end raise, writes append. With _bKnowsSize false it
// does not offer RemainingBytes, like a stream of unknown length.
template <bool _bKnowsSize>
class TMemFile
{
public:
	std::vector<uint8> m_Data;
	// Only Read moves this position. Write appends at the end of m_Data whatever the position is,
	// so one object can be written and then read from its start.
	size_t m_Pos = 0;

	TMemFile() {}
	explicit TMemFile(std::vector<uint8> _Data) : m_Data(std::move(_Data)) {}
	void Read(void* _pDst, mint _Bytes)
	{
		// The request is compared with what is left, not added to m_Pos, so a huge size cannot
		// wrap around. m_Pos grows only by amounts checked here, which keeps the subtraction from
		// going below zero.
		if (_Bytes < 0 || size_t(_Bytes) > m_Data.size() - m_Pos)
			ThrowError_static("TMemFile::Read", "Read past end of data.");
		memcpy(_pDst, m_Data.data() + m_Pos, size_t(_Bytes));
		m_Pos += size_t(_Bytes);
	}
	void Write(const void* _pSrc, mint _Bytes)
	{
		const uint8* p = (const uint8*)_pSrc;
		m_Data.insert(m_Data.end(), p, p + _Bytes);
	}
	// The constraint takes this method away from TMemFile<false>. A reader that asks at compile
	// time whether the file has RemainingBytes therefore gets a different answer for the two
	// typedefs below.
	uint64 RemainingBytes() const
		requires _bKnowsSize
	{
		return m_Data.size() - m_Pos;
	}
};
typedef TMemFile<true> CMemFile;
typedef TMemFile<false> CStreamFile;

// Builds file bytes from 32-bit words, lowest byte first: 0x04000001 becomes 01 00 00 04. The
// order is spelled out with shifts, so the expected bytes do not depend on the machine.
std::vector<uint8> Words(std::initializer_list<uint32> _lWords)
{
	std::vector<uint8> Bytes;
	for (uint32 w : _lWords)
		for (int i = 0; i < 4; i++)
			Bytes.push_back(uint8(w >> (i * 8)));
	return Bytes;
}

// Counts live instances; the default constructor can be told to fail.
struct CLive
{
	static int m_nLive;
	// Number of default constructions that still succeed. Each success counts it down, at 0 the
	// next one throws, and a negative value means no limit.
	static int m_nConstructBudget;
	int m_Value;
	CLive() : m_Value(-1)
	{
		// The throw comes before m_nLive is raised. No destructor runs for an object whose
		// constructor threw, so counting it first would leave the live count one too high.
		if (m_nConstructBudget == 0)
			throw 3;
		if (m_nConstructBudget > 0)
			m_nConstructBudget--;
		m_nLive++;
	}
	// Copies must be counted too, since the destructor lowers the count for every instance. They
	// do not use up the construction budget.
	CLive(const CLive& _o) : m_Value(_o.m_Value) { m_nLive++; }
	CLive& operator=(const CLive&) = default;
	~CLive() { m_nLive--; }
};
int CLive::m_nLive = 0;
int CLive::m_nConstructBudget = -1;

// A concrete link recording the order in which links were invalidated.
std::vector<std::string> g_lInvalidated;
// Runs on across tests, so a test that checks it has to set it to 0 first.
int g_nLinksDeleted = 0;

// Deletions show up in g_nLinksDeleted and invalidations in g_lInvalidated, so tests can check
// lifetime and order without looking inside CObjectLink.
class CTestLink : public CObjectLink
{
public:
	std::string m_Name;
	bool m_bThrowOnInvalidate = false;
	explicit CTestLink(const char* _pName) : m_Name(_pName) {}
	~CTestLink() { g_nLinksDeleted++; }
	void OnInvalidate() override
	{
		// Throws a plain int, not a CCException, and does so before the name is recorded.
		if (m_bThrowOnInvalidate)
			throw 5;
		g_lInvalidated.push_back(m_Name);
	}
};
typedef TPtr<CTestLink> spCTestLink;

} // namespace

// ---------------------------------------------------------------------------------
// TThinArray
// ---------------------------------------------------------------------------------
TEST(ThinArray, EmptyArrayIsOnePointer)
{
	// The object has room for one pointer and nothing else, so the length cannot be a member
	// beside it. An empty array has a null base pointer and must still answer Len() with 0.
	static_assert(sizeof(TThinArray<double>) == sizeof(void*));
	TThinArray<CStr> a;
	a.SetLen(0);
	EXPECT_EQ(a.Len(), 0);
	EXPECT_EQ(a.GetBasePtr(), nullptr);
	a.Destroy();
	EXPECT_EQ(a.Len(), 0);
}

TEST(ThinArray, SetLenKeepsTheLeadingElements)
{
	TThinArray<CStr> a;
	a.SetLen(3);
	for (int i = 0; i < 3; i++)
		a[i] = CStr("%d", i);
	// Growing carries the three old strings over and default-constructs the two new ones, so a[4]
	// is an empty string.
	a.SetLen(5);
	ASSERT_EQ(a.Len(), 5);
	EXPECT_STREQ(a[0].Str(), "0");
	EXPECT_STREQ(a[2].Str(), "2");
	EXPECT_EQ(a[4].Len(), 0);
	a.SetLen(2);
	ASSERT_EQ(a.Len(), 2);
	EXPECT_STREQ(a[1].Str(), "1");
	// Length 0 gives the block up altogether instead of keeping an empty one, which is why the
	// base pointer is null again.
	a.SetLen(0);
	EXPECT_EQ(a.GetBasePtr(), nullptr);

	TThinArray<double> d;
	d.SetLen(3);
	// The first element itself has to be aligned for its type, whatever else the block may hold in
	// front of it.
	EXPECT_EQ(umint(d.GetBasePtr()) % alignof(double), 0u);
}

TEST(ThinArray, AssignmentCopiesIntoItsOwnBlock)
{
	TThinArray<int> Five, Two;
	Five.SetLen(5);
	Two.SetLen(2);
	Two[0] = 10;
	Two[1] = 11;
	// The lengths differ (5 and 2), so the target has to end up with a block of the new length,
	// filled with copies. The write of 99 below shows that the two arrays share nothing.
	Five = Two;
	ASSERT_EQ(Five.Len(), 2);
	EXPECT_NE(Five.GetBasePtr(), Two.GetBasePtr());
	EXPECT_EQ(Five[1], 11);
	Five[1] = 99;
	EXPECT_EQ(Two[1], 11);

	// Same length: the block is kept and overwritten.
	int* pBlock = Five.GetBasePtr();
	Five = Two;
	EXPECT_EQ(Five.GetBasePtr(), pBlock);
	EXPECT_EQ(Five[1], 11);

	TThinArray<int> Copy(Two);
	EXPECT_EQ(Copy.Len(), 2);
	EXPECT_NE(Copy.GetBasePtr(), Two.GetBasePtr());
	TThinArray<int> None;
	// Assigning an empty array releases the target's block, just as SetLen(0) does.
	Copy = None;
	EXPECT_EQ(Copy.GetBasePtr(), nullptr);
}

TEST(ThinArray, IndexErrors)
{
	TThinArray<int> a;
	a.SetLen(3);
	const TThinArray<int>& ca = a;
	TThinArray<int> None;
	// Each failing call runs twice, once for its message and once for its function name, while the
	// table is being initialized. The second run gives the same text only because the first one
	// left the array as it was.
	struct
	{
		std::string m_Message, m_Function;
		const char* m_pMessage;
		const char* m_pFunction;
	} Cases[] = {
		{MessageOf([&] { (void)a[3]; }), FunctionOf([&] { (void)a[3]; }), "Index out of range. 3/3",
			"::TThinArray::operator[]"},
		{MessageOf([&] { (void)a[-1]; }), FunctionOf([&] { (void)a[-1]; }), "Index out of range. -1/3",
			"::TThinArray::operator[]"},
		{MessageOf([&] { (void)ca[7]; }), FunctionOf([&] { (void)ca[7]; }), "Index out of range. 7/3",
			"::TThinArray::operator[] const"},
		{MessageOf([&] { (void)None[0]; }), FunctionOf([&] { (void)None[0]; }), "Index out of range. 0/0",
			"::TThinArray::operator[]"},
		{MessageOf([&] { a.SetLen(-1); }), FunctionOf([&] { a.SetLen(-1); }), "Invalid length -1", "::SetLen"},
	};
	for (const auto& c : Cases)
	{
		EXPECT_EQ(c.m_Message, c.m_pMessage);
		EXPECT_EQ(c.m_Function, c.m_pFunction);
	}
	// Both SetLen(-1) calls were refused before the length or the block changed.
	EXPECT_EQ(a.Len(), 3);
}

TEST(ThinArray, ElementsLiveExactlyAsLongAsTheirBlock)
{
	// The counter is shared by all tests that use CLive, so the numbers below hold only if nothing
	// is left alive from before.
	ASSERT_EQ(CLive::m_nLive, 0);
	{
		TThinArray<CLive> a;
		a.SetLen(4);
		EXPECT_EQ(CLive::m_nLive, 4);
		a[3].m_Value = 3;
		// Afterwards 6 instances are alive, not 10: the four elements of the old block are
		// destroyed once their values have been carried over.
		a.SetLen(6);
		EXPECT_EQ(CLive::m_nLive, 6);
		EXPECT_EQ(a[3].m_Value, 3);
		TThinArray<CLive> b;
		b = a;
		EXPECT_EQ(CLive::m_nLive, 12);
		// b goes from 6 elements to 1 while a keeps its 6, which makes 7.
		b.SetLen(1);
		EXPECT_EQ(CLive::m_nLive, 7);
	}
	EXPECT_EQ(CLive::m_nLive, 0);
}

TEST(ThinArray, FailingConstructorKeepsTheOldBlock)
{
	TThinArray<CLive> a;
	a.SetLen(2);
	a[1].m_Value = 8;
	CLive* pOld = a.GetBasePtr();
	// The budget covers default constructions only. The throw is therefore reached only if the new
	// block default-constructs at least four of its five elements before the old values are
	// assigned to them; copy-constructing the first two would use just three.
	CLive::m_nConstructBudget = 3; // the fourth construction throws
	EXPECT_THROW(a.SetLen(5), int);
	// The budget stands at 0 after the throw and is static, so without this line the next
	// default-constructed CLive in any test would throw as well.
	CLive::m_nConstructBudget = -1;
	// The three elements already built in the new block were destroyed again, leaving the two old
	// ones.
	EXPECT_EQ(CLive::m_nLive, 2);
	EXPECT_EQ(a.GetBasePtr(), pOld);
	EXPECT_EQ(a[1].m_Value, 8);
}

// ---------------------------------------------------------------------------------
// CObjectLink
// ---------------------------------------------------------------------------------
TEST(ObjectLink, AddChildDropsChildrenNoOneElseHolds)
{
	g_nLinksDeleted = 0;
	spCTestLink spParent = new CTestLink("parent");
	{
		spCTestLink spLost = new CTestLink("lost");
		// The parent takes its own reference. When spLost goes out of scope, that reference is the
		// only one left, but the child stays in the list until the next AddChild sweeps it.
		spParent->AddChild(spLost.Get());
	}
	spCTestLink spKept = new CTestLink("kept");
	spParent->AddChild(spKept.Get());
	EXPECT_EQ(spParent->GetNumChildren(), 1) << "the unreferenced child goes at the next AddChild";
	EXPECT_EQ(g_nLinksDeleted, 1);

	// A child whose subtree is held elsewhere stays.
	spCTestLink spHolder = new CTestLink("holder");
	spCTestLink spGrandChild = new CTestLink("grandchild");
	spHolder->AddChild(spGrandChild.Get());
	spParent->AddChild(spHolder.Get());
	// The holder now has only the parent's reference, but its grandchild is still held by
	// spGrandChild. The sweep looks at the whole subtree, so the holder survives it.
	spHolder = nullptr;
	spParent->AddChild(new CTestLink("third"));
	EXPECT_EQ(spParent->GetNumChildren(), 3);
	// Depth is set when a link is added and is not passed on later. The grandchild got 1 from a
	// holder at depth 0, and moving the holder under the parent did not turn that into 2.
	EXPECT_EQ(spGrandChild->GetDepth(), 1);
	EXPECT_EQ(spKept->GetDepth(), 1);

	// Once nothing outside holds the subtree, it is dropped; "third" too.
	spGrandChild = nullptr;
	spKept = nullptr;
	spParent->AddChild(new CTestLink("fourth"));
	EXPECT_EQ(spParent->GetNumChildren(), 1);
	// The five are "lost", "kept", "holder", "grandchild" and "third"; the grandchild goes along
	// with its holder.
	EXPECT_EQ(g_nLinksDeleted, 5);
}

TEST(ObjectLink, OneOwnerLooksAtTheWholeSubtree)
{
	spCTestLink spRoot = new CTestLink("root");
	spCTestLink spChild = new CTestLink("child");
	spCTestLink spLeaf = new CTestLink("leaf");
	spChild->AddChild(spLeaf.Get());
	spRoot->AddChild(spChild.Get());
	EXPECT_FALSE(spChild->OneOwner()); // held by spChild and by the root's list
	// The root itself has a single reference, but one link with a second holder anywhere below it
	// is enough for the answer to be false.
	EXPECT_FALSE(spRoot->OneOwner());
	spChild = nullptr;
	EXPECT_FALSE(spRoot->OneOwner()); // the leaf is still held
	spLeaf = nullptr;
	EXPECT_TRUE(spRoot->OneOwner());
}

TEST(ObjectLink, AddChildErrors)
{
	spCTestLink spLink = new CTestLink("a");
	EXPECT_EQ(MessageOf([&] { spLink->AddChild(nullptr); }), "Can't add NULL object.");
	EXPECT_EQ(MessageOf([&] { spLink->AddChild(spLink.Get()); }), "Can't add an object as its own child.");
	EXPECT_NE(FunctionOf([&] { spLink->AddChild(nullptr); }).find("::AddChild"), std::string::npos);
	// An invalidated link refuses new children, and the refusal must come before a reference to
	// the child is taken.
	spLink->Invalidate();
	spCTestLink spChild = new CTestLink("b");
	EXPECT_EQ(MessageOf([&] { spLink->AddChild(spChild.Get()); }), "Object is destroyed.");
	EXPECT_EQ(spChild->MRTC_ReferenceCount(), 1) << "a refused child keeps no extra reference";
}

TEST(ObjectLink, InvalidateMarksTheWholeTree)
{
	g_lInvalidated.clear();
	spCTestLink spRoot = new CTestLink("root");
	spCTestLink spA = new CTestLink("a");
	spCTestLink spB = new CTestLink("b");
	spCTestLink spA1 = new CTestLink("a1");
	spRoot->AddChild(spA.Get());
	spRoot->AddChild(spB.Get());
	// Added after "a" already hangs below the root; in the other order "a1" would have been given
	// depth 1.
	spA->AddChild(spA1.Get());
	EXPECT_EQ(spA1->GetDepth(), 2) << "depth is taken from the parent when added";

	spRoot->Invalidate();
	// Children come before their parent and siblings in the order they were added, so the root is
	// reported last.
	const std::vector<std::string> Expected = {"a1", "a", "b", "root"};
	EXPECT_EQ(g_lInvalidated, Expected);
	for (CTestLink* p : {spRoot.Get(), spA.Get(), spB.Get(), spA1.Get()})
	{
		EXPECT_FALSE(p->IsValid()) << p->m_Name;
		EXPECT_EQ(p->GetNumChildren(), 0) << p->m_Name;
	}
	EXPECT_EQ(spA1->MRTC_ReferenceCount(), 1) << "the child lists released their references";

	spRoot->Invalidate();
	EXPECT_EQ(g_lInvalidated.size(), 4u) << "a second Invalidate does nothing";

	// The static form takes the link as an argument, so a null pointer can be reported instead of
	// being used as an object.
	EXPECT_EQ(MessageOf([] { CObjectLink::Invalidate(nullptr); }), "this == NULL");
	TPtr<CReferenceCount> spAsRef = *spB;
	EXPECT_EQ(spAsRef.Get(), static_cast<CReferenceCount*>(spB.Get()));
}

TEST(ObjectLink, ForeignFaultsBelowBecomeCCExceptions)
{
	spCTestLink spRoot = new CTestLink("root");
	spCTestLink spBad = new CTestLink("bad");
	spBad->m_bThrowOnInvalidate = true;
	spRoot->AddChild(spBad.Get());
	try
	{
		spRoot->Invalidate();
		ADD_FAILURE() << "no exception";
	}
	catch (CCException& e)
	{
		std::string Message = e.GetMessage();
		// rfind with position 0 matches only at the start of the text. The rest of the message
		// depends on the object's address and is not compared.
		EXPECT_EQ(Message.rfind("Hardware exception in 'Invalidate'-recursion.  (this = ", 0), 0u) << Message;
		EXPECT_NE(std::string(e.GetFunction()).find("::Invalidate"), std::string::npos);
	}
	// Children are invalidated before their parent is marked, so a fault in a child leaves the
	// root valid.
	EXPECT_TRUE(spRoot->IsValid());
}

// ---------------------------------------------------------------------------------
// CIDHeap
// ---------------------------------------------------------------------------------
TEST(IDHeap, CreateChecksTheCapacity)
{
	TPtr<CIDHeap> spHeap = new CIDHeap;
	EXPECT_EQ(spHeap->AllocID(), -1) << "a heap without capacity has nothing to give";
	EXPECT_EQ(MessageOf([&] { spHeap->Create(48, false); }), "Capacity must be 32X.");
	EXPECT_EQ(FunctionOf([&] { spHeap->Create(48, false); }), "class CIDHeap::-");
	EXPECT_EQ(MessageOf([&] { spHeap->Create(-32, false); }), "Capacity must not be negative.");
	spHeap->Create(0, false);
	EXPECT_EQ(spHeap->AllocID(), -1);
	EXPECT_EQ(spHeap->MaxAvail(), 0);
	spHeap->Create(0, true);
	// A full heap answers in two ways: a fixed one returns -1, while a growable one that has
	// reached its requested capacity raises. Here the requested capacity is 0, so the first
	// request already raises.
	EXPECT_EQ(MessageOf([&] { spHeap->AllocID(); }), "Not allowed to expand ID heap!");
}

TEST(IDHeap, NonGrowableHeapHandsOutLowestFirst)
{
	CIDHeap Heap(32, false);
	for (int i = 0; i < 32; i++)
		ASSERT_EQ(Heap.AllocID(), i);
	EXPECT_EQ(Heap.AllocID(), -1);
	EXPECT_EQ(Heap.MaxAvail(), 0);
	Heap.FreeID(5);
	EXPECT_EQ(Heap.AllocID(), 5);
	Heap.FreeID(30);
	Heap.FreeID(3);
	// The search start is a word index, not an ID. IDs 30 and 3 both lie in word 0, and 3 is
	// handed out first although it was freed last.
	EXPECT_EQ(Heap.GetSearchStart(), 0);
	EXPECT_EQ(Heap.AllocID(), 3);
	EXPECT_EQ(Heap.AllocID(), 30);
	EXPECT_EQ(Heap.AllocID(), -1);

	// Create again resets every bit.
	Heap.Create(64, false);
	EXPECT_EQ(Heap.MaxAvail(), 64);
	EXPECT_EQ(Heap.IsAllocated(5), 0u);
	EXPECT_EQ(Heap.AllocID(), 0);
}

TEST(IDHeap, GrowableHeapDoublesUpToItsRequestedCapacity)
{
	CIDHeap Heap(1024, true);
	EXPECT_EQ(Heap.GetCapacity(), 256);
	EXPECT_EQ(Heap.MaxAvail(), 256);
	for (int i = 0; i < 256; i++)
		ASSERT_EQ(Heap.AllocID(), i);
	// All 256 starting IDs are taken, so this request doubles the capacity and returns the first
	// ID of the new half.
	EXPECT_EQ(Heap.AllocID(), 256);
	EXPECT_EQ(Heap.GetCapacity(), 512);
	for (int i = 257; i < 1024; i++)
		ASSERT_EQ(Heap.AllocID(), i);
	EXPECT_EQ(Heap.GetCapacity(), 1024);
	EXPECT_EQ(MessageOf([&] { Heap.AllocID(); }), "Not allowed to expand ID heap!");
	EXPECT_NE(FunctionOf([&] { Heap.AllocID(); }).find("::AllocID"), std::string::npos);

	// A freed ID below is found again after growth.
	Heap.FreeID(100);
	EXPECT_EQ(Heap.AllocID(), 100);

	// Small growable heaps start at their requested capacity.
	CIDHeap Small(128, true);
	EXPECT_EQ(Small.GetCapacity(), 128);
	CIDHeap Odd(800, true); // 256 -> 512 -> 800
	// ID 512 is the 513th and needs the second growth. Doubling 512 would give 1024, which is cut
	// to the requested 800.
	for (int i = 0; i < 513; i++)
		Odd.AllocID();
	EXPECT_EQ(Odd.GetCapacity(), 800);
}

TEST(IDHeap, FreeAndQueryErrors)
{
	CIDHeap Heap(32, false);
	for (int i = 0; i < 3; i++)
		Heap.AllocID();
	struct
	{
		std::string m_Message;
		const char* m_pExpected;
	} Cases[] = {
		{MessageOf([&] { Heap.FreeID(7); }), "ID 7 is not allocated! (Capacity 32, Allocated 3)"},
		{MessageOf([&] { Heap.FreeID(-1); }), "ID out of range."},
		{MessageOf([&] { Heap.FreeID(32); }), "ID out of range."},
		{MessageOf([&] { Heap.IsAllocated(-1); }), "ID out of range."},
		{MessageOf([&] { Heap.IsAllocated(32); }), "ID out of range."},
	};
	for (const auto& c : Cases)
		EXPECT_EQ(c.m_Message, c.m_pExpected);
	EXPECT_NE(FunctionOf([&] { Heap.FreeID(7); }).find("::FreeID"), std::string::npos);
	EXPECT_NE(FunctionOf([&] { Heap.IsAllocated(32); }).find("::IsAllocated"), std::string::npos);
	// 32 minus the 3 allocated IDs; the refused calls changed no count.
	EXPECT_EQ(Heap.MaxAvail(), 29);

	CIDHeap Empty;
	EXPECT_EQ(MessageOf([&] { Empty.FreeID(0); }), "ID out of range.");
}

TEST(IDHeap, IsAllocatedReturnsTheBit)
{
	CIDHeap Heap(64, false);
	for (int i = 0; i < 34; i++)
		Heap.AllocID();
	// The result is the masked word, not 0 or 1. ID 33 is bit 1 of word 1, which gives 2, and ID
	// 31 is the top bit of word 0.
	EXPECT_EQ(Heap.IsAllocated(33), 2u);
	EXPECT_EQ(Heap.IsAllocated(31), 0x80000000u);
	EXPECT_EQ(Heap.IsAllocated(34), 0u);
}

TEST(IDHeap, FileFormGoldenBytes)
{
	CIDHeap Heap(32, false);
	for (int i = 0; i < 3; i++)
		Heap.AllocID();
	CMemFile File;
	Heap.Write(&File);
	// In order: word count (one bit word plus the sentinel), bits 0 to 2 set (7), the sentinel,
	// the growable flag, the search start, the requested capacity, the capacity and the allocated
	// count.
	EXPECT_EQ(File.m_Data, Words({2, 7, 0, 0, 0, 32, 32, 3}));
}

TEST(IDHeap, FileFormRoundTrips)
{
	CIDHeap Heap(1024, true);
	for (int i = 0; i < 300; i++)
		Heap.AllocID();
	Heap.FreeID(290);
	// Freeing 70 moves the search start down to word 70 / 32 = 2. The 300 allocations had grown
	// the heap from 256 to 512, and the two frees leave 298.
	Heap.FreeID(70);
	CMemFile File;
	Heap.Write(&File);

	CIDHeap Back;
	CMemFile In(File.m_Data);
	Back.Read(&In);
	EXPECT_EQ(In.m_Pos, In.m_Data.size());
	EXPECT_TRUE(Back.IsGrowable());
	EXPECT_EQ(Back.GetCapacity(), 512);
	EXPECT_EQ(Back.GetRequestedCapacity(), 1024);
	EXPECT_EQ(Back.GetNumAllocated(), 298);
	EXPECT_EQ(Back.GetSearchStart(), 2);
	for (int i = 0; i < 512; i++)
		ASSERT_EQ(Back.IsAllocated(i) != 0, Heap.IsAllocated(i) != 0) << i;
	// The read heap goes on where the written one stopped.
	EXPECT_EQ(Back.AllocID(), 70);
	EXPECT_EQ(Back.AllocID(), 290);
	// With both gaps filled again, IDs 0 to 299 are taken and 300 is next.
	EXPECT_EQ(Back.AllocID(), 300);

	// A stream without a known size reads the same.
	CIDHeap Again;
	CStreamFile Stream(File.m_Data);
	Again.Read(&Stream);
	EXPECT_EQ(Again.GetNumAllocated(), 298);
	CMemFile Out;
	Again.Write(&Out);
	EXPECT_EQ(Out.m_Data, File.m_Data);
}

TEST(IDHeap, ReadRefusesInconsistentData)
{
	// Valid: Words({2, 7, 0, 0, 0, 32, 32, 3}).
	struct
	{
		const char* m_pWhat;
		// Each entry breaks one rule of the valid form. The largest word count is 0x04000000,
		// because one word is the sentinel and the others give 2^31 - 32 IDs; one more word would
		// give 2^31, which no signed 32-bit capacity can hold.
		std::vector<uint8> m_Data;
		const char* m_pMessage;
	} Cases[] = {
		{"no words", Words({0, 0, 0, 0, 0, 0}), "Corrupt ID heap: the word count is out of range."},
		{"word count beyond 32-bit capacity", Words({0x04000001, 0}), "Corrupt ID heap: the word count is out of range."},
		{"word count beyond the data", Words({1000, 7, 0}), "Corrupt ID heap: the word count exceeds the data that holds it."},
		{"growable flag 2", Words({2, 7, 0, 2, 0, 32, 32, 3}), "Corrupt ID heap: the growable flag is not 0 or 1."},
		{"capacity not matching the words", Words({2, 7, 0, 0, 0, 64, 64, 3}),
			"Corrupt ID heap: the capacity does not match the word count."},
		{"requested differs, not growable", Words({2, 7, 0, 0, 0, 64, 32, 3}),
			"Corrupt ID heap: the requested capacity does not fit the capacity."},
		{"requested below capacity, growable", Words({2, 7, 0, 1, 0, 0, 32, 3}),
			"Corrupt ID heap: the requested capacity does not fit the capacity."},
		{"requested not 32X", Words({2, 7, 0, 1, 0, 40, 32, 3}),
			"Corrupt ID heap: the requested capacity does not fit the capacity."},
		{"sentinel set", Words({2, 7, 1, 0, 0, 32, 32, 3}), "Corrupt ID heap: the sentinel word is not 0."},
		{"search start outside", Words({2, 7, 0, 0, 2, 32, 32, 3}),
			"Corrupt ID heap: the search start is outside the word list."},
		{"allocated count wrong", Words({2, 7, 0, 0, 0, 32, 32, 4}),
			"Corrupt ID heap: the allocated count does not match the allocation bits."},
	};
	for (const auto& c : Cases)
	{
		// The target starts with a state of its own, capacity 64 and ID 0 taken, so a read that
		// failed halfway through storing its values would be noticed.
		CIDHeap Heap(64, false);
		Heap.AllocID();
		// The sized file is needed for the "exceeds the data" case: 1000 words are announced and 8
		// bytes remain. A stream without a size can only find that out by running dry.
		CMemFile File(c.m_Data);
		EXPECT_EQ(MessageOf([&] { Heap.Read(&File); }), c.m_pMessage) << c.m_pWhat;
		EXPECT_EQ(Heap.GetCapacity(), 64) << c.m_pWhat << ": a refused read changes nothing";
		EXPECT_EQ(Heap.GetNumAllocated(), 1) << c.m_pWhat;
		EXPECT_EQ(Heap.AllocID(), 1) << c.m_pWhat;
	}
	CIDHeap Heap;
	CMemFile Bad(Words({2, 7, 1, 0, 0, 32, 32, 3}));
	EXPECT_NE(FunctionOf([&] { Heap.Read(&Bad); }).find("::Read"), std::string::npos);
}

TEST(IDHeap, EveryTruncationIsRefused)
{
	CIDHeap Heap(256, false);
	for (int i = 0; i < 40; i++)
		Heap.AllocID();
	CMemFile File;
	Heap.Write(&File);
	// The file is 15 words long: the count, 8 bit words, the sentinel and 5 fields. Every length
	// from 0 to 59 bytes is tried; the full 60 are left out because they would be accepted.
	for (size_t Len = 0; Len < File.m_Data.size(); Len++)
	{
		std::vector<uint8> Part(File.m_Data.begin(), File.m_Data.begin() + long(Len));
		CIDHeap Target(32, false);
		CStreamFile Stream(Part);
		EXPECT_THROW(Target.Read(&Stream), CCException) << Len;
		EXPECT_EQ(Target.GetCapacity(), 32) << Len;
		CMemFile Sized(Part);
		EXPECT_THROW(Target.Read(&Sized), CCException) << Len;
	}
}

TEST(IDHeap, HugeWordCountOnAStreamFailsWithoutTakingTheMemory)
{
	// 0x04000000 words would be 256 MiB; the reader takes memory only as data arrives.
	CIDHeap Heap;
	// This count is just inside the allowed range, so it passes the range check and the read fails
	// only when the three words that follow are used up.
	CStreamFile Stream(Words({0x04000000, 1, 2, 3}));
	EXPECT_EQ(MessageOf([&] { Heap.Read(&Stream); }), "Read past end of data.");
	EXPECT_EQ(Heap.GetCapacity(), 0);
}
