// The growable vector: growth and deletion numbers, sharing between copies, range
// errors, element lifetimes, memory failures and the sortable forms.
#include "MDA_MemoryManager.h"
#include "MDA_Vector.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_Str.h"

#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace
{

// Allocated element slots (0 without list data).
template <class T>
int AllocLen(const TList_Vector<T>& _v)
{
	// ListAllocatedSize is in bytes, so dividing by the element size gives slots: 32 bytes of
	// int16 are 16 slots. Without list data the element size is 0, and the check keeps that from
	// becoming a division by zero.
	return _v.ElementSize() ? int(_v.ListAllocatedSize() / _v.ElementSize()) : 0;
}

// The vector has a list-data record (ElementSize is 0 only without one).
bool HasData(const CListVectorCore& _v)
{
	return _v.ElementSize() != 0;
}

using NTestSupport::FunctionOf;
using NTestSupport::MessageOf;

// ---------------------------------------------------------------------------------
// Growth and deletion table. Each case is a script of operations; after every step
// the length, the allocation and the presence of list data are checked, and the
// contents are compared with a model (slots that become live unassigned are given
// fresh values through operator[] first).
// ---------------------------------------------------------------------------------
enum EOp
{
	OP_ADD,          // a: number of single Adds
	OP_INSERT,       // Insert(a, value)
	OP_INSERTX,      // Insertx(a, b fresh values)
	OP_INSERTBLANK,  // InsertxBlank(a, b)
	OP_ADDVECTOR,    // Add(other vector of a fresh values)
	OP_DEL,          // Del(a)
	OP_DELX,         // Delx(a, b, c != 0)
	OP_SETLEN,       // SetLen(a)
	OP_QUICKSETLEN,  // QuickSetLen(a)
	OP_OPTIMIZE,     // OptimizeMemory()
	OP_SETGROW,      // SetGrow(a)
	OP_CLEAR,        // Clear()
};

// One scripted operation with its operands and the state expected right after it. RunGrowthCase
// applies steps in order to one vector, so the expected numbers of a step depend on all the steps
// before it.
struct SStep
{
	EOp m_Op;
	// Operands as described at EOp; the ones an operation doesn't use are 0 in the table.
	int m_a, m_b, m_c;
	// Expected length and allocation, both in elements, not bytes.
	int m_Len, m_Alloc;
	bool m_bHasData;
};

// A named script. Each case starts from a newly constructed vector, so its first step runs without
// list data.
struct SGrowthCase
{
	const char* m_pName;
	std::vector<SStep> m_lSteps;
};

const std::vector<SGrowthCase>& GrowthCases()
{
	// Growth adds the step to the old allocation: 5 full slots plus one element give 5 + 16 = 21,
	// and 33 elements in 32 slots give 48. A deletion reallocates when allocation - length -
	// deleted exceeds the grow step: with step 4, 32 - 20 - 1 = 11 gives exactly 19 slots, then 19
	// - 19 - 9 is negative and stays in place. SetLen compares with 0 instead: 10 to 3 in 16
	// deletes 7, 16 - 10 - 7 = -1, and keeps the buffer.
	static const std::vector<SGrowthCase> s_lCases = {
		{"first Add allocates 16, the 17th grows to 32",
			{{OP_ADD, 1, 0, 0, 1, 16, true}, {OP_ADD, 15, 0, 0, 16, 16, true}, {OP_ADD, 1, 0, 0, 17, 32, true}}},
		{"Insert into a new vector allocates 16", {{OP_INSERT, 0, 0, 0, 1, 16, true}}},
		{"Insertx of 5 into a new vector allocates exactly 5",
			{{OP_INSERTX, 0, 5, 0, 5, 5, true}, {OP_INSERTX, 2, 1, 0, 6, 21, true}}},
		{"Add of another vector into a new vector allocates exactly its length",
			{{OP_ADDVECTOR, 7, 0, 0, 7, 7, true}, {OP_ADDVECTOR, 0, 0, 0, 7, 7, true}}},
		{"grow step 0 reallocates to exactly the new length",
			{{OP_SETGROW, 0, 0, 0, 0, 0, true}, {OP_ADD, 1, 0, 0, 1, 1, true}, {OP_ADD, 1, 0, 0, 2, 2, true},
				{OP_INSERT, 1, 0, 0, 3, 3, true}, {OP_INSERTX, 0, 4, 0, 7, 7, true}}},
		{"raised grow step", {{OP_SETGROW, 256, 0, 0, 0, 0, true}, {OP_ADD, 1, 0, 0, 1, 256, true}}},
		{"deleting 1 of 40 in 48 works in place (48 - 40 - 1 = 7 <= 16)",
			{{OP_ADD, 40, 0, 0, 40, 48, true}, {OP_DEL, 0, 0, 0, 39, 48, true}, {OP_DEL, 38, 0, 0, 38, 48, true}}},
		{"deleting 30 of 40 in 48 works in place (48 - 40 - 30 < 0)",
			{{OP_ADD, 40, 0, 0, 40, 48, true}, {OP_DELX, 5, 30, 0, 10, 48, true}}},
		{"after QuickSetLen(10) deleting 1 reallocates to exactly 9 (48 - 10 - 1 = 37 > 16)",
			{{OP_ADD, 40, 0, 0, 40, 48, true}, {OP_QUICKSETLEN, 10, 0, 0, 10, 48, true},
				{OP_DEL, 4, 0, 0, 9, 9, true}}},
		{"lowering the grow step lets a deletion shrink",
			{{OP_ADD, 20, 0, 0, 20, 32, true}, {OP_SETGROW, 4, 0, 0, 20, 32, true}, {OP_DEL, 0, 0, 0, 19, 19, true},
				{OP_DELX, 0, 9, 0, 10, 19, true}}},
		{"Del of the last element frees the record; the next Add starts afresh",
			{{OP_SETGROW, 4, 0, 0, 0, 0, true}, {OP_ADD, 1, 0, 0, 1, 4, true}, {OP_DEL, 0, 0, 0, 0, 0, false},
				{OP_ADD, 1, 0, 0, 1, 16, true}}},
		{"Delx of all elements frees the record",
			{{OP_ADD, 5, 0, 0, 5, 16, true}, {OP_DELX, 0, 5, 0, 0, 0, false}}},
		{"Delx of all elements keeping the record frees only the buffer",
			{{OP_ADD, 5, 0, 0, 5, 16, true}, {OP_DELX, 0, 5, 1, 0, 0, true}, {OP_ADD, 1, 0, 0, 1, 16, true}}},
		{"Delx of nothing changes nothing", {{OP_ADD, 3, 0, 0, 3, 16, true}, {OP_DELX, 1, 0, 0, 3, 16, true}}},
		{"SetLen(3) keeps 16, OptimizeMemory fits 3, SetLen(10) gives 10, QuickSetLen 2 keeps, 12 grows",
			{{OP_ADD, 10, 0, 0, 10, 16, true}, {OP_SETLEN, 3, 0, 0, 3, 16, true}, {OP_OPTIMIZE, 0, 0, 0, 3, 3, true},
				{OP_SETLEN, 10, 0, 0, 10, 10, true}, {OP_QUICKSETLEN, 2, 0, 0, 2, 10, true},
				{OP_QUICKSETLEN, 12, 0, 0, 12, 12, true}, {OP_SETLEN, 12, 0, 0, 12, 12, true}}},
		{"SetLen(2) of 4 in 16 reallocates to exactly 2 (16 - 4 - 2 > 0)",
			{{OP_ADD, 4, 0, 0, 4, 16, true}, {OP_SETLEN, 2, 0, 0, 2, 2, true}}},
		{"SetLen(0) without list data creates nothing",
			{{OP_SETLEN, 0, 0, 0, 0, 0, false}, {OP_QUICKSETLEN, 0, 0, 0, 0, 0, false}}},
		{"SetLen on a new vector allocates exactly; SetLen(0) frees the buffer, keeps the record",
			{{OP_SETLEN, 5, 0, 0, 5, 5, true}, {OP_SETLEN, 0, 0, 0, 0, 0, true}, {OP_ADD, 1, 0, 0, 1, 16, true}}},
		{"an empty vector keeps its spare buffer",
			{{OP_ADD, 3, 0, 0, 3, 16, true}, {OP_QUICKSETLEN, 0, 0, 0, 0, 16, true}, {OP_SETLEN, 0, 0, 0, 0, 16, true},
				{OP_OPTIMIZE, 0, 0, 0, 0, 16, true}}},
		{"QuickSetLen within the allocation only moves the length",
			{{OP_ADD, 3, 0, 0, 3, 16, true}, {OP_QUICKSETLEN, 16, 0, 0, 16, 16, true},
				{OP_QUICKSETLEN, 17, 0, 0, 17, 17, true}}},
		{"blank insertion into an empty vector adds the grow step",
			{{OP_INSERTBLANK, 0, 3, 0, 3, 19, true}, {OP_INSERTBLANK, 1, 20, 0, 23, 23, true},
				{OP_INSERTBLANK, 23, 0, 0, 23, 23, true}}},
		{"blank insertion at or above the grow step allocates exactly",
			{{OP_INSERTBLANK, 0, 16, 0, 16, 16, true}}},
		{"inserting in the middle keeps the order, in place and reallocating",
			{{OP_ADD, 15, 0, 0, 15, 16, true}, {OP_INSERT, 7, 0, 0, 16, 16, true}, {OP_INSERT, 3, 0, 0, 17, 32, true},
				{OP_INSERTX, 0, 3, 0, 20, 32, true}, {OP_INSERTX, 20, 13, 0, 33, 48, true}}},
		{"Clear of an unshared vector drops the record and the grow step",
			{{OP_SETGROW, 4, 0, 0, 0, 0, true}, {OP_ADD, 2, 0, 0, 2, 4, true}, {OP_CLEAR, 0, 0, 0, 0, 0, false},
				{OP_ADD, 1, 0, 0, 1, 16, true}}},
	};
	return s_lCases;
}

// The two ToInt overloads bring both element types back to the int that the model stores, so one
// comparison loop serves every instantiation.
int ToInt(int _v)
{
	return _v;
}
int ToInt(const CStr& _v)
{
	return atoi(_v.Str());
}
// Only declared here: the element types in use get a specialization below, and another type has no
// definition to link to. ToInt must undo what MakeValue does.
template <class T>
T MakeValue(int _i);
template <>
int MakeValue<int>(int _i)
{
	return _i;
}
template <>
CStr MakeValue<CStr>(int _i)
{
	return CStr("%d", _i);
}

// Replays one script on a real vector and on a std::vector<int> model side by side. The model
// knows only lengths and values; allocation and record presence come from the table. A new
// operation has to change both sides in the same way, or the content comparison fails.
template <class T>
void RunGrowthCase(const SGrowthCase& _Case)
{
	TList_Vector<T> v;
	std::vector<int> Model;
	// Counting up from 1000 gives every inserted element its own value, so a swapped or doubled
	// element shows, and no value equals the 0 the model uses as a filler.
	int Next = 1000;
	auto Fresh = [&]() { return Next++; };
	// Gives slots that became live without assignment known values.
	auto FillFrom = [&](int _From, int _To) {
		// Runs zero times when _To is not above _From, which lets the SetLen and QuickSetLen steps
		// call it for shortening as well.
		for (int i = _From; i < _To; i++)
		{
			int x = Fresh();
			// operator[] checks the range, so the vector must already have its new length when
			// this is called. The model must have been resized too.
			v[i] = MakeValue<T>(x);
			Model[i] = x;
		}
	};

	for (size_t iStep = 0; iStep < _Case.m_lSteps.size(); iStep++)
	{
		const SStep& s = _Case.m_lSteps[iStep];
		// Taken before the operation, because SetLen and QuickSetLen need to know afterwards which
		// slots are new.
		int OldLen = int(Model.size());
		switch (s.m_Op)
		{
		case OP_ADD:
			for (int i = 0; i < s.m_a; i++)
			{
				int x = Fresh();
				// Add returns the index of the new element, which is the length before the append.
				// The model therefore grows only after the comparison.
				EXPECT_EQ(v.Add(MakeValue<T>(x)), int(Model.size()));
				Model.push_back(x);
			}
			break;
		case OP_INSERT:
		{
			int x = Fresh();
			v.Insert(s.m_a, MakeValue<T>(x));
			Model.insert(Model.begin() + s.m_a, x);
			break;
		}
		case OP_INSERTX:
		{
			// The source is a separate buffer, so this step doesn't touch the case of inserting a
			// vector's own elements, which has a test of its own.
			std::vector<T> lSource;
			std::vector<int> lValues;
			for (int i = 0; i < s.m_b; i++)
			{
				lValues.push_back(Fresh());
				lSource.push_back(MakeValue<T>(lValues.back()));
			}
			v.Insertx(s.m_a, lSource.data(), s.m_b);
			Model.insert(Model.begin() + s.m_a, lValues.begin(), lValues.end());
			break;
		}
		case OP_INSERTBLANK:
			v.InsertxBlank(s.m_a, s.m_b);
			// The zeros only make room. The vector's opened slots may hold old values, so FillFrom
			// overwrites both sides before the comparison.
			Model.insert(Model.begin() + s.m_a, size_t(s.m_b), 0);
			FillFrom(s.m_a, s.m_a + s.m_b);
			break;
		case OP_ADDVECTOR:
		{
			TList_Vector<T> Other;
			for (int i = 0; i < s.m_a; i++)
			{
				Model.push_back(Fresh());
				Other.Add(MakeValue<T>(Model.back()));
			}
			// The pointers are compared while Other is still alive; two live buffers can't have
			// the same address unless they are shared.
			v.Add(Other);
			// With no elements added, Other never got a buffer, so there is nothing to tell apart.
			if (s.m_a)
			{
				EXPECT_NE(v.GetBasePtr(), Other.GetBasePtr()) << "Add(vector) must copy, not share";
			}
			break;
		}
		case OP_DEL:
			v.Del(s.m_a);
			Model.erase(Model.begin() + s.m_a);
			break;
		case OP_DELX:
			// The third operand decides whether the list-data record survives when the last
			// element goes; it makes a difference only for a deletion of everything.
			v.Delx(s.m_a, s.m_b, s.m_c != 0);
			Model.erase(Model.begin() + s.m_a, Model.begin() + s.m_a + s.m_b);
			break;
		case OP_SETLEN:
			v.SetLen(s.m_a);
			// Cuts the model or extends it with zeros; FillFrom then replaces those zeros with the
			// values it also writes to the vector.
			Model.resize(size_t(s.m_a));
			FillFrom(OldLen, s.m_a);
			break;
		case OP_QUICKSETLEN:
			v.QuickSetLen(s.m_a);
			Model.resize(size_t(s.m_a));
			FillFrom(OldLen, s.m_a);
			break;
		case OP_OPTIMIZE:
			// The model stays as it is: fitting the buffer may change the allocation but neither
			// length nor contents.
			v.OptimizeMemory();
			break;
		case OP_SETGROW:
			v.SetGrow(s.m_a);
			break;
		case OP_CLEAR:
			v.Clear();
			Model.clear();
			break;
		}
		SCOPED_TRACE(testing::Message() << _Case.m_pName << ", step " << iStep);
		EXPECT_EQ(v.Len(), s.m_Len);
		EXPECT_EQ(AllocLen(v), s.m_Alloc);
		EXPECT_EQ(HasData(v), s.m_bHasData);
		// Fatal, unlike the checks above, since the loop below indexes the model by the vector's
		// length and would read past its end if they differed. It leaves this function only, so
		// the remaining cases still run.
		ASSERT_EQ(v.Len(), int(Model.size()));
		for (int i = 0; i < v.Len(); i++)
			ASSERT_EQ(ToInt(v[i]), Model[size_t(i)]) << "element " << i;
	}
}

// Counts live instances; copies can be told to fail.
struct CCounted
{
	static int m_nLive;
	// A budget of 3 lets three default constructions pass and makes the fourth throw. It stays at
	// 0 after that, so further ones throw too until it is set back to -1.
	static int m_nConstructBudget; // constructions left before one throws (-1: no limit)
	static int m_nAssignBudget;    // assignments left before one throws (-1: no limit)
	int m_Value;

	CCounted() : m_Value(0)
	{
		// Throws before the live count goes up. No destructor runs for an object whose constructor
		// threw, so counting it would leave m_nLive one too high.
		if (m_nConstructBudget == 0)
			throw 7;
		if (m_nConstructBudget > 0)
			m_nConstructBudget--;
		m_nLive++;
	}
	// Counts the instance but never uses up a budget, so copies made by construction can't fail.
	CCounted(const CCounted& _o) : m_Value(_o.m_Value) { m_nLive++; }
	// Declaring the copy assignment suppresses the implicit move assignment, so moving a CCounted
	// falls back to this function and can throw.
	CCounted& operator=(const CCounted& _o)
	{
		// Throws before the value is written, so the target of a failed assignment still holds its
		// old value.
		if (m_nAssignBudget == 0)
			throw 8;
		if (m_nAssignBudget > 0)
			m_nAssignBudget--;
		m_Value = _o.m_Value;
		return *this;
	}
	~CCounted() { m_nLive--; }
};
int CCounted::m_nLive = 0;
int CCounted::m_nConstructBudget = -1;
int CCounted::m_nAssignBudget = -1;

// Lifts both limits on entry and on exit. The budgets are static, so a test left early by a fatal
// assertion would otherwise pass its limit on to the next test that uses CCounted.
class CCountedReset
{
public:
	CCountedReset()
	{
		CCounted::m_nConstructBudget = -1;
		CCounted::m_nAssignBudget = -1;
	}
	~CCountedReset()
	{
		CCounted::m_nConstructBudget = -1;
		CCounted::m_nAssignBudget = -1;
	}
};

// Counts the copy and move assignments made into elements; its move cannot throw.
struct CMoveCounted
{
	static int m_nCopies;
	static int m_nMoves;
	int m_Value = 0;

	CMoveCounted() = default;
	// Deliberately leaves the counters alone: they measure assignments into slots that are already
	// constructed, not constructions.
	CMoveCounted(const CMoveCounted& _o) : m_Value(_o.m_Value) {}
	CMoveCounted& operator=(const CMoveCounted& _o)
	{
		m_nCopies++;
		m_Value = _o.m_Value;
		return *this;
	}
	// The noexcept matters: is_nothrow_move_assignable becomes true for this type, and the growth
	// test expects the vector to move its elements because of it.
	CMoveCounted& operator=(CMoveCounted&& _o) noexcept
	{
		m_nMoves++;
		m_Value = _o.m_Value;
		// Marks the source, so a moved-from slot read as a live element shows up as -1 in the
		// comparison with the model. An element moved onto itself would also end up as -1.
		_o.m_Value = -1;
		return *this;
	}
};
int CMoveCounted::m_nCopies = 0;
int CMoveCounted::m_nMoves = 0;

// A reference-counted object that reports its deletion.
class CTracked : public CReferenceCount
{
public:
	static int m_nDeleted;
	// Runs when the object's last reference is dropped, so the counter shows at which vector
	// operation a slot really let go of its TPtr.
	~CTracked() { m_nDeleted++; }
};
int CTracked::m_nDeleted = 0;

// Global because the trace sink is a plain function pointer and can't carry any state of its own.
std::string g_VectorTrace;
void VectorTraceSink(const char* _pText)
{
	g_VectorTrace += _pText;
}

// Catches both outputs of the range checks, the log and the trace sink. The sink and the vector
// flags are process-wide, so SetUp saves the old ones and TearDown puts them back; a test may then
// change the flags freely.
class VectorRangeTest : public ::testing::Test
{
protected:
	// A system log that remembers its lines, registered for the fixture's lifetime.
	NTestSupport::CLogCapture m_Log;
	// Initialized from m_Log and therefore declared after it; members are constructed in order of
	// declaration.
	TPtr<NTestSupport::CTestLog> m_spLog = m_Log.m_spLog;
	PFN_MRTC_TraceSink m_pfnOldTrace = nullptr;
	int m_OldFlags = 0;

	void SetUp() override
	{
		// Emptied before the sink is installed, so text from an earlier test can't satisfy or
		// break a search.
		g_VectorTrace.clear();
		m_pfnOldTrace = MRTC_SetTraceSink(VectorTraceSink);
		m_OldFlags = CListVectorCore::GetGlobalFlags();
	}
	void TearDown() override
	{
		CListVectorCore::SetGlobalFlags(m_OldFlags);
		MRTC_SetTraceSink(m_pfnOldTrace);
	}
};

// A record whose buffer allocation can be made to fail, behind a core of its own, to
// reach the out-of-memory paths.
bool g_bFailAlloc = false;

// Stores plain ints and refuses buffers while g_bFailAlloc is set. Only the allocation is
// affected: copying and freeing go on working, so a vector can still be read and destroyed with
// the flag on.
class CFailingData : public CListVectorData
{
public:
	void* AllocObjects(int _n) override
	{
		// A null return is how a record reports failure; the core turns it into a
		// CCExceptionMemory that names the operation and its sizes.
		if (g_bFailAlloc)
			return nullptr;
		// The extra byte keeps the request above zero even for a count of 0.
		return MRTC_GetMemoryManager()->Alloc(umint(_n) * sizeof(int) + 1);
	}
	void FreeScalar(void* _p, int) override
	{
		if (_p)
			MRTC_GetMemoryManager()->Free(_p);
	}
	void CopyElement(const void* _pSource, void* _pDest) override { *(int*)_pDest = *(const int*)_pSource; }
	const char* ElementTypeName() const override { return "int"; }
};

// Opens the untyped core to the tests. Base needs list data to exist, while Alloc gives 0 without
// it.
class CFailingVector : public CListVectorCore
{
public:
	~CFailingVector() { Destroy(); }
	// The core calls this when an operation needs list data and there is none. The old record is
	// let go before the new one is attached.
	void Init() override
	{
		Destroy();
		Core_Attach(new CFailingData, int(sizeof(int)));
	}
	int* Base() { return (int*)m_pListData->m_pList; }
	int Alloc() const { return m_pListData ? m_pListData->m_AllocLen : 0; }
	CListVectorData* Data() { return m_pListData; }
};

} // namespace

// ---------------------------------------------------------------------------------
// Growth and deletion
// ---------------------------------------------------------------------------------
TEST(Vector, GrowthAndDeletionTablePlainElements)
{
	for (const SGrowthCase& Case : GrowthCases())
		RunGrowthCase<int>(Case);
}

TEST(Vector, GrowthAndDeletionTableElementsWithDestructor)
{
	// The same numbers hold for constructed-array buffers; ASan checks every element
	// is destroyed exactly once.
	for (const SGrowthCase& Case : GrowthCases())
		RunGrowthCase<CStr>(Case);
}

TEST(Vector, InsertingItsOwnElementInsertsItsValue)
{
	// In place (spare room): the source slot is moved by the insertion itself.
	TList_Vector<int> v;
	// Gives 0, 10, 20, 30 in 16 slots, so both insertions below happen in place.
	for (int i = 0; i < 4; i++)
		v.Add(i * 10);
	// The argument refers to slot 2, whose value moves to slot 3 during the shift. Reading the
	// slot only afterwards would insert 10 instead of 20.
	v.Insert(0, v[2]);
	ASSERT_EQ(v.Len(), 5);
	EXPECT_EQ(v[0], 20);
	EXPECT_EQ(v[3], 20);
	EXPECT_EQ(v[1], 0);

	// A run that straddles the insertion point.
	v.Insertx(1, v.GetBasePtr(), 3); // copies 20, 0, 10
	// Before the run the vector holds 20, 0, 10, 20, 30. The source covers slots 0 to 2 and the
	// insertion point is 1, so slot 0 stays put while slots 1 and 2 move up by three to 4 and 5.
	// The copied 20, 0, 10 then sit at 1 to 3.
	const int Expected[] = {20, 20, 0, 10, 0, 10, 20, 30};
	ASSERT_EQ(v.Len(), 8);
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(v[i], Expected[i]) << i;

	// Reallocating: the source stays in the old buffer until the copy is done.
	TList_Vector<CStr> s;
	// Sixteen elements fill the first allocation exactly, so the next insertion has to reallocate.
	for (int i = 0; i < 16; i++)
		s.Add(CStr("%d", i));
	s.Insert(0, s[15]);
	// Now 17 elements lie in 32 slots, so this append of an own element works in place.
	s.Add(s[0]);
	ASSERT_EQ(s.Len(), 18);
	EXPECT_STREQ(s[0].Str(), "15");
	EXPECT_STREQ(s[16].Str(), "15");
	EXPECT_STREQ(s[17].Str(), "15");
	// Appending the vector to itself goes from 18 to 36 elements and past the 32 slots. The count
	// has to be fixed before the length changes, and the elements read must survive the
	// reallocation: s[18] repeats s[0] and s[19] repeats s[1].
	s.Add(s);
	EXPECT_EQ(s.Len(), 36);
	EXPECT_STREQ(s[18].Str(), "15");
	EXPECT_STREQ(s[19].Str(), "0");
}

// ---------------------------------------------------------------------------------
// Sharing
// ---------------------------------------------------------------------------------
TEST(Vector, CopiesAliasOneRecord)
{
	TList_Vector<int> a;
	a.Add(1);
	TList_Vector<int> b(a);
	TList_Vector<int> c;
	c = b;
	EXPECT_EQ(a.GetBasePtr(), b.GetBasePtr());

	// No copy-on-write: every change through one sharer is seen by all of them,
	// reallocation included.
	b[0] = 5;
	EXPECT_EQ(a[0], 5);
	// Takes the length to 21 and past the 16 slots. The other sharers see the new buffer because
	// its pointer is kept in the common record, not in each vector.
	for (int i = 0; i < 20; i++)
		b.Add(i);
	EXPECT_EQ(a.Len(), 21);
	EXPECT_EQ(c.Len(), 21);
	EXPECT_EQ(a.GetBasePtr(), c.GetBasePtr());
	// Removes the 5, so the 0 appended first moves to the front. After SetLen(3) the contents are
	// 0, 1, 2, which is what the last check of b[2] relies on.
	c.Del(0);
	EXPECT_EQ(a[0], 0);
	a.SetLen(3);
	EXPECT_EQ(b.Len(), 3);

	// Destroying one sharer leaves the others intact; the last frees once (ASan).
	{
		TList_Vector<int> d(a);
		// Gives up only this vector's share, and the destructor that follows must cope with having
		// no record left.
		d.Destroy();
		EXPECT_EQ(d.Len(), 0);
		EXPECT_FALSE(HasData(d));
	}
	EXPECT_EQ(a.Len(), 3);
	a.Destroy();
	EXPECT_EQ(b.Len(), 3);
	EXPECT_EQ(b[2], 2);
}

TEST(Vector, CopyOfVectorWithoutDataGivesBothOneRecord)
{
	TList_Vector<CStr> a;
	// The source must get a record here as well. If both stayed empty, each would create its own
	// on the first Add and the copies would no longer be linked.
	TList_Vector<CStr> b(a);
	EXPECT_TRUE(HasData(a));
	EXPECT_TRUE(HasData(b));
	a.Add(CStr("x"));
	EXPECT_EQ(b.Len(), 1);

	TList_Vector<CStr> c, d;
	// The same rule for assignment: d is the source and receives the record that c then shares.
	c = d;
	EXPECT_TRUE(HasData(d));
	d.Add(CStr("y"));
	EXPECT_STREQ(c[0].Str(), "y");
}

TEST(Vector, SelfAssignmentKeepsTheRecord)
{
	TList_Vector<CStr> a;
	a.Add(CStr("keep"));
	TList_Vector<CStr>& Alias = a;
	// The vector holds the only reference to its record. Letting go of the old record before
	// taking the source's would destroy the element and leave nothing to assign.
	a = Alias;
	ASSERT_EQ(a.Len(), 1);
	EXPECT_STREQ(a[0].Str(), "keep");
	a.Add(CStr("more"));
	EXPECT_EQ(a.Len(), 2);
}

TEST(Vector, ClearOfSharedRecordEmptiesEverySharer)
{
	TList_Vector<int> a;
	a.SetGrow(4);
	a.Add(1);
	a.Add(2);
	TList_Vector<int> b(a);
	// An unshared record would be dropped here, as the growth table shows. With a second sharer
	// only the buffer goes, and the record stays with its grow step of 4.
	b.Clear();
	EXPECT_EQ(a.Len(), 0);
	EXPECT_EQ(AllocLen(a), 0);
	EXPECT_TRUE(HasData(a));
	EXPECT_TRUE(HasData(b));
	// Still one record, grow step kept.
	a.Add(3);
	EXPECT_EQ(b.Len(), 1);
	EXPECT_EQ(AllocLen(b), 4);

	// Deleting everything through a sharer keeps the record too.
	a.Del(0);
	EXPECT_TRUE(HasData(b));
	// Goes through b and is read through a, which shows that both still use the same record after
	// it was emptied.
	b.Add(4);
	EXPECT_EQ(a[0], 4);
}

TEST(Vector, AddOfAnotherVectorCopiesElements)
{
	TList_Vector<CStr> a;
	a.Add(CStr("one"));
	TList_Vector<CStr> b;
	b.Add(a);
	// Changes the copy only. With a shared record, a[0] would read "two" as well.
	b[0] = CStr("two");
	EXPECT_STREQ(a[0].Str(), "one");
	b.Add(a);
	EXPECT_EQ(b.Len(), 2);
	EXPECT_EQ(a.Len(), 1);
}

TEST(Vector, SortableVectorSharesItsNodeListWithCopies)
{
	TList_SortableVector<int, uint16> a;
	a.Add(1);
	TList_SortableVector<int, uint16> b(a);
	// The third value of the node is its parent index, read back through a below. The node list is
	// a vector itself, so a copy of it aliases in the same way as the elements do.
	b.m_lTreeNodes.Add({1, 2, 3});
	EXPECT_EQ(a.m_lTreeNodes.Len(), 1);
	EXPECT_EQ(a.m_lTreeNodes[0].m_iParent, 3);
	EXPECT_EQ(b.Len(), 1);
}

// ---------------------------------------------------------------------------------
// Element lifetimes
// ---------------------------------------------------------------------------------
TEST(Vector, ElementsBeyondTheLengthStayConstructed)
{
	CTracked::m_nDeleted = 0;
	{
		TList_Vector<TPtr<CTracked>> v;
		for (int i = 0; i < 3; i++)
			v.Add(TPtr<CTracked>(new CTracked));
		// Shortening in place keeps the references of the slots beyond the length.
		v.QuickSetLen(1);
		EXPECT_EQ(CTracked::m_nDeleted, 0);
		// The length is 1, so this deletes everything. All 16 slots are destroyed, including the
		// two still holding references beyond the length, and the count jumps from 0 to 3.
		v.Del(0);
		// Everything went: the buffer and its references are released.
		EXPECT_EQ(CTracked::m_nDeleted, 3);
		v.Add(TPtr<CTracked>(new CTracked));
		v.Add(TPtr<CTracked>(new CTracked));
		v.SetLen(1);
		EXPECT_EQ(CTracked::m_nDeleted, 4) << "SetLen(1) of 2 in 16 reallocates and frees the old slots";
	}
	// Four objects were gone inside the block; the one left in slot 0 goes with the vector.
	EXPECT_EQ(CTracked::m_nDeleted, 5);
}

TEST(Vector, EveryConstructedElementIsDestroyedOnce)
{
	CCountedReset Reset;
	// The counts below are absolute, so no instance may be left over from an earlier test.
	ASSERT_EQ(CCounted::m_nLive, 0);
	{
		TList_Vector<CCounted> v;
		CCounted c;
		v.Add(c);
		// One for c and sixteen for the slots: a buffer's elements are all constructed at once,
		// not only those within the length.
		EXPECT_EQ(CCounted::m_nLive, 1 + 16);
		// Allocates exactly 40 slots and destroys the old 16, so the total is 41 and not 57.
		v.SetLen(40);
		EXPECT_EQ(CCounted::m_nLive, 1 + 40);
		TList_Vector<CCounted> w(v);
		// Deletes through the second sharer. The buffer is common to both, so its 40 instances
		// vanish for v too and only c remains.
		w.Delx(0, 40, false);
		EXPECT_EQ(CCounted::m_nLive, 1);
	}
	EXPECT_EQ(CCounted::m_nLive, 0);
}

TEST(Vector, GrowthMovesElementsThatMoveWithoutThrowing)
{
	struct SCase
	{
		const char* m_pWhat;
		int m_nAdds;    // appends, each one copy of the argument
		int m_InsertAt; // then one insertion of a copy at this position (-1: none)
		int m_nMoves;   // moves expected in total (the grow step is 16)
	};
	// The grow step of 16 gives the numbers: the 17th append moves 16 elements and the 33rd moves
	// 32 more, 48 together. An insertion into a full buffer moves all 16 once, with no extra
	// shift; in place, inserting at 3 of 10 moves the 7 behind it.
	const SCase lCases[] = {
		{"no reallocation", 16, -1, 0},
		{"one reallocation at 17", 17, -1, 16},
		{"two reallocations", 33, -1, 16 + 32},
		{"insertion into a full buffer", 16, 5, 16},
		{"insertion in place shifts the tail", 10, 3, 7},
	};
	for (const SCase& Case : lCases)
	{
		CMoveCounted::m_nCopies = 0;
		CMoveCounted::m_nMoves = 0;
		TList_Vector<CMoveCounted> v;
		// Passed as an lvalue each time, so placing it in a slot is a copy assignment and never
		// counts as a move.
		CMoveCounted Item;
		std::vector<int> Model;
		for (int i = 0; i < Case.m_nAdds; i++)
		{
			Item.m_Value = i;
			v.Add(Item);
			Model.push_back(i);
		}
		// One copy for each append. If a reallocation copied elements instead of moving them, the
		// total would come out higher.
		int nCopies = Case.m_nAdds;
		if (Case.m_InsertAt >= 0)
		{
			Item.m_Value = 99;
			v.Insert(Case.m_InsertAt, Item);
			Model.insert(Model.begin() + Case.m_InsertAt, 99);
			nCopies++;
		}
		EXPECT_EQ(CMoveCounted::m_nCopies, nCopies) << Case.m_pWhat;
		EXPECT_EQ(CMoveCounted::m_nMoves, Case.m_nMoves) << Case.m_pWhat;
		ASSERT_EQ(v.Len(), int(Model.size())) << Case.m_pWhat;
		for (int i = 0; i < v.Len(); i++)
			ASSERT_EQ(v[i].m_Value, Model[size_t(i)]) << Case.m_pWhat << ", element " << i;
	}

	// Element types without a non-throwing move are copied (CCounted has only a copy).
	static_assert(!std::is_nothrow_move_assignable_v<CCounted>);
	// Trivially copyable elements move as one block, overlapping shifts included.
	struct SPod
	{
		int32 m_a;
		uint8 m_b;
	};
	TList_Vector<SPod> p;
	// Inserting at i / 2 shifts a tail at nearly every step: after four rounds the order is 1, 3,
	// 2, 0. Forty insertions also cross the reallocations at 17 and 33.
	for (int i = 0; i < 40; i++)
		p.Insert(i / 2, SPod{i, uint8(i)});
	std::vector<int> Model;
	for (int i = 0; i < 40; i++)
		Model.insert(Model.begin() + i / 2, i);
	for (int i = 0; i < 40; i++)
	{
		EXPECT_EQ(p[i].m_a, Model[size_t(i)]) << i;
		EXPECT_EQ(p[i].m_b, uint8(Model[size_t(i)])) << i;
	}
	// 48 - 40 - 10 is negative, so the 27 elements behind the gap move down by ten within the same
	// buffer, over an overlapping range.
	p.Delx(3, 10, false);
	Model.erase(Model.begin() + 3, Model.begin() + 13);
	ASSERT_EQ(p.Len(), 30);
	for (int i = 0; i < 30; i++)
		EXPECT_EQ(p[i].m_a, Model[size_t(i)]) << i;
}

TEST(Vector, FailingConstructorLeavesTheVectorUnchanged)
{
	CCountedReset Reset;
	TList_Vector<CCounted> v;
	v.SetLen(2);
	v[1].m_Value = 9;
	const int LiveBefore = CCounted::m_nLive;
	CCounted::m_nConstructBudget = 3; // the fourth of five constructions throws
	// The new buffer needs five constructions and fails at the fourth. The three already built
	// have to be destroyed again for the live count to match, and the old buffer must still be in
	// place.
	EXPECT_THROW(v.SetLen(5), int);
	CCounted::m_nConstructBudget = -1;
	EXPECT_EQ(CCounted::m_nLive, LiveBefore);
	EXPECT_EQ(v.Len(), 2);
	EXPECT_EQ(AllocLen(v), 2);
	EXPECT_EQ(v[1].m_Value, 9);
}

TEST(Vector, FailingCopyIntoNewBufferLeavesTheVectorUnchanged)
{
	CCountedReset Reset;
	TList_Vector<CCounted> v;
	// Allocates exactly 3, so the Add below finds no room and has to fill a new buffer.
	v.SetLen(3);
	v[2].m_Value = 4;
	const int LiveBefore = CCounted::m_nLive;
	// Created after the live count was taken, hence the + 1 in the check below.
	CCounted x;
	// The third assignment into the new buffer throws. The vector may switch to that buffer only
	// once everything has been copied.
	CCounted::m_nAssignBudget = 2;
	EXPECT_THROW(v.Add(x), int);
	CCounted::m_nAssignBudget = -1;
	EXPECT_EQ(CCounted::m_nLive, LiveBefore + 1);
	EXPECT_EQ(v.Len(), 3);
	EXPECT_EQ(AllocLen(v), 3);
	EXPECT_EQ(v[2].m_Value, 4);
}

// ---------------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------------
TEST_F(VectorRangeTest, RangeErrorTexts)
{
	TList_Vector<int> Empty;
	TList_Vector<int> v;
	for (int i = 0; i < 3; i++)
		v.Add(i);
	// Selects the const operator[], which has to report the same text.
	const TList_Vector<int>& cv = v;
	// The messages are captured while the array is initialized, in the order listed, and compared
	// afterwards.
	struct
	{
		const char* m_pWhat;
		std::string m_Message;
		const char* m_pExpected;
	} Cases[] = {
		{"[-1]", MessageOf([&] { (void)v[-1]; }), "Index out of range. (-1, 3)"},
		{"[Len]", MessageOf([&] { (void)v[3]; }), "Index out of range. (3, 3)"},
		{"const [Len]", MessageOf([&] { (void)cv[3]; }), "Index out of range. (3, 3)"},
		{"no list data", MessageOf([&] { (void)Empty[0]; }), "Index NULL array. (0)"},
		{"no list data, negative", MessageOf([&] { (void)Empty[-2]; }), "Index NULL array. (-2)"},
	};
	for (const auto& c : Cases)
		EXPECT_EQ(c.m_Message, c.m_pExpected) << c.m_pWhat;
	EXPECT_NE(FunctionOf([&] { (void)v[3]; }).find("::operator[]"), std::string::npos);
	EXPECT_FALSE(HasData(Empty)) << "a failed access creates nothing";

	// The log line before the exception names the element type and size.
	EXPECT_GE(m_spLog->Find("Range check error, throwing exception now. (Index 3, Len 3, Alloc 16, pList "), 0);
	// The pointer printed after "pList " differs from run to run, so the texts before and after it
	// are searched separately.
	EXPECT_GE(m_spLog->Find(", Class int, ElemSize 4"), 0);
	// Find gives a negative result when no line matches; without the break flag there must be no
	// breakpoint line, and no assert in the trace either.
	EXPECT_LT(m_spLog->Find("invoking breakpoint"), 0);
	EXPECT_EQ(g_VectorTrace.find("RangeCheckError"), std::string::npos);
}

TEST_F(VectorRangeTest, BreakFlagReportsBeforeThrowing)
{
	// Flag value 4 turns on the breakpoint report; TearDown restores the old flags.
	CListVectorCore::SetGlobalFlags(4);
	EXPECT_EQ(CListVectorCore::GetGlobalFlags(), 4);
	TList_Vector<uint8> v;
	v.Add(1);
	EXPECT_EQ(MessageOf([&] { (void)v[1]; }), "Index out of range. (1, 1)");
	int iBreak = m_spLog->Find("(CListVectorCore::RangeCheckError) Range check error, invoking breakpoint interrupt "
							   "now. (Index 1, Len 1, Alloc 16, pList ");
	int iThrow = m_spLog->Find("Range check error, throwing exception now. (Index 1");
	// Fatal because the found position is used as an index into the log lines below.
	ASSERT_GE(iBreak, 0);
	ASSERT_GE(iThrow, 0);
	// The report must come first, since nothing in that check runs any more once the exception is
	// thrown.
	EXPECT_LT(iBreak, iThrow);
	EXPECT_NE(m_spLog->m_lLines[size_t(iBreak)].find("Class unsigned char, ElemSize 1"), std::string::npos);
	EXPECT_NE(g_VectorTrace.find("MRTC Assert: RangeCheckError"), std::string::npos);

	TList_Vector<int> Empty;
	EXPECT_EQ(MessageOf([&] { (void)Empty[7]; }), "Index NULL array. (7)");
	EXPECT_GE(m_spLog->Find("(CListVectorCore::RangeCheckError) Range check error on NULL array, invoking breakpoint "
							"interrupt now. (Index 7)"),
		0);
}

TEST(Vector, PositionAndLengthErrors)
{
	TList_Vector<int> v;
	v.Add(1);
	v.Add(2);
	TList_Vector<int> Empty;
	// Each call runs on the same v during initialization, so the "/2" in later messages also shows
	// that earlier failures left the length alone. Insertx at 5 is refused even for a count of 0,
	// and the negative count before its null source is read. For Delx, 1 + 0x7fffffff doesn't fit
	// in an int, so a plain sum compared with the length would let it through.
	struct
	{
		const char* m_pWhat;
		std::string m_Message;
		const char* m_pExpected;
	} Cases[] = {
		{"Insert past the end", MessageOf([&] { v.Insert(3, 0); }), "Invalid position: 3/2"},
		{"Insert before 0", MessageOf([&] { v.Insert(-1, 0); }), "Invalid position: -1/2"},
		{"Insertx past the end", MessageOf([&] { v.Insertx(5, nullptr, 0); }), "Invalid position: 5/2"},
		{"blank past the end", MessageOf([&] { v.InsertxBlank(3, 1); }), "Invalid position: 3/2"},
		{"Del at Len", MessageOf([&] { v.Del(2); }), "Invalid position: 2/2"},
		{"Delx past the end", MessageOf([&] { v.Delx(1, 2, false); }), "Invalid position: 1/2"},
		{"Delx before 0", MessageOf([&] { v.Delx(-1, 1, false); }), "Invalid position: -1/2"},
		{"Delx of a negative count", MessageOf([&] { v.Delx(1, -1, false); }), "Invalid position: 1/2"},
		{"Delx overflowing", MessageOf([&] { v.Delx(1, 0x7fffffff, false); }), "Invalid position: 1/2"},
		{"Del without list data", MessageOf([&] { Empty.Del(0); }), "Invalid position: 0/0"},
		{"negative insertion count", MessageOf([&] { v.Insertx(0, nullptr, -1); }), "Invalid count: -1"},
		{"negative blank count", MessageOf([&] { v.InsertxBlank(0, -3); }), "Invalid count: -3"},
		{"QuickSetLen(-1)", MessageOf([&] { v.QuickSetLen(-1); }), "Invalid length -1"},
		{"SetLen(-1)", MessageOf([&] { v.SetLen(-1); }), "Invalid position: -1/2"},
	};
	for (const auto& c : Cases)
		EXPECT_EQ(c.m_Message, c.m_pExpected) << c.m_pWhat;
	// The exception names the function that makes the check, not the one called: Insert ends up in
	// InsertxElements, and Del in Delx.
	EXPECT_NE(FunctionOf([&] { v.Insert(3, 0); }).find("::InsertxElements"), std::string::npos);
	EXPECT_NE(FunctionOf([&] { v.InsertxBlank(3, 1); }).find("::InsertxBlank"), std::string::npos);
	EXPECT_NE(FunctionOf([&] { v.Del(2); }).find("::Delx"), std::string::npos);
	EXPECT_NE(FunctionOf([&] { v.QuickSetLen(-1); }).find("::QuickSetLen"), std::string::npos);
	// Nothing changed on the way.
	ASSERT_EQ(v.Len(), 2);
	EXPECT_EQ(v[0], 1);
	EXPECT_EQ(v[1], 2);
	EXPECT_EQ(AllocLen(v), 16);
}

TEST(Vector, OutOfMemoryLeavesTheVectorUnchanged)
{
	CFailingVector v;
	const int Five[5] = {1, 2, 3, 4, 5};
	// Passing false allocates exactly 5 slots, so there is no spare room and the next insertion
	// needs a new buffer.
	v.InsertxElements(0, Five, 5, false);
	g_bFailAlloc = true;
	// The cases build on each other. The insertion asks for 5 + 16 = 21 slots, the blank one for 5
	// + 3 = 8. Then the length is set to 4 and OptimizeMemory tries to fit it; at last, with
	// length 3 and grow step 0, 5 - 3 - 1 = 1 > 0 makes Del ask for a buffer of 2. Every refusal
	// must leave the 5 slots as they were.
	struct
	{
		const char* m_pWhat;
		std::string m_Function;
		const char* m_pExpected;
	} Cases[] = {
		{"insert", FunctionOf([&] { v.InsertxElements(5, Five, 1, true); }),
			"InsertxElements (Ins 1, Resize 5 -> 21, Grow 16)"},
		{"blank", FunctionOf([&] { v.InsertxBlank(2, 3); }), "InsertxBlank (Ins 3, Resize 5 -> 8, Grow 16)"},
		{"fit", FunctionOf([&] {
			 v.Core_QuickSetLen(4);
			 v.OptimizeMemory();
		 }),
			"SetLen (Resize 4 -> 4, Grow 16)"},
		{"shrink", FunctionOf([&] {
			 v.Core_QuickSetLen(3);
			 v.Core_SetGrow(0);
			 v.Del(0);
		 }),
			"Delx (Del 1, Resize 3 -> 2, Grow 0)"},
	};
	g_bFailAlloc = false;
	for (const auto& c : Cases)
		EXPECT_NE(c.m_Function.find(c.m_pExpected), std::string::npos) << c.m_pWhat << ": " << c.m_Function;
	// The 3 comes from Core_QuickSetLen, which needs no memory; the refused Del took nothing away.
	EXPECT_EQ(v.Len(), 3);
	EXPECT_EQ(v.Alloc(), 5);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(v.Base()[i], i + 1);

	g_bFailAlloc = true;
	try
	{
		// 3 + 3 = 6 elements don't fit the 5 slots, so this has to allocate.
		v.InsertxElements(3, Five, 3, true);
		ADD_FAILURE() << "no exception";
	}
	catch (CCExceptionMemory& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Out of memory.");
	}
	g_bFailAlloc = false;
	// A count that cannot be held is an out-of-memory error too, not an overflow.
	EXPECT_THROW(v.InsertxBlank(0, 0x7fffffff), CCExceptionMemory);
	EXPECT_EQ(v.Len(), 3);
}

// ---------------------------------------------------------------------------------
// Sizes, names and the other vector forms
// ---------------------------------------------------------------------------------
TEST(Vector, SizeQueries)
{
	TList_Vector<int16> v;
	// Without list data only the core itself is counted. Once elements exist, the record and the
	// whole allocation are added, not just the part in use.
	EXPECT_EQ(v.MRTC_ObjSize(), int(sizeof(CListVectorCore)));
	EXPECT_EQ(v.ListSize(), 0);
	EXPECT_FALSE(v.ValidPos(0));
	EXPECT_EQ(v.GetBasePtr(), nullptr);
	v.Add(1);
	v.Add(2);
	EXPECT_EQ(v.ElementSize(), 2);
	// Two elements of 2 bytes are in use, while the 16 allocated slots take 32 bytes.
	EXPECT_EQ(v.ListSize(), 4);
	EXPECT_EQ(v.ListAllocatedSize(), 32);
	EXPECT_EQ(v.MRTC_ObjSize(), int(sizeof(CListVectorCore) + sizeof(CListVectorData) + 32));
	EXPECT_TRUE(v.ValidPos(1));
	EXPECT_FALSE(v.ValidPos(2));
	EXPECT_FALSE(v.ValidPos(-1));
	EXPECT_EQ(v.GetElement(v.GetBasePtr(), 1), (void*)(v.GetBasePtr() + 1));
}

TEST(Vector, ElementTypeNames)
{
	// The records are temporaries that are gone before the loop compares, so the names must stay
	// valid without the record they were asked from.
	struct
	{
		const char* m_pGot;
		const char* m_pExpected;
	} Cases[] = {
		{TList_Vector<uint8>::CListData().ElementTypeName(), "unsigned char"},
		{TList_Vector<int>::CListData().ElementTypeName(), "int"},
		{TList_Vector<CStr>::CListData().ElementTypeName(), "class CStr"},
		{TList_Vector<TPtr<CTracked>>::CListData().ElementTypeName(), "class TPtr<(anonymous namespace)::CTracked>"},
	};
	for (const auto& c : Cases)
		EXPECT_STREQ(c.m_pGot, c.m_pExpected);
}

TEST(Vector, AlignedByteArray)
{
	CAlignedByteArray a(100, 64);
	EXPECT_EQ(a.Len(), 100);
	// The allocation is exact and the grow step is 0, unlike a vector filled by Add.
	EXPECT_EQ(AllocLen(a), 100);
	EXPECT_EQ(a.GetGrow(), 0);
	EXPECT_EQ(umint(a.GetBasePtr()) % 64, 0u);
	EXPECT_EQ(MessageOf([] { CAlignedByteArray a(-1, 16); }), "Out of mem!");
}

TEST(Vector, SimpleSortableVectorSorts)
{
	// Builds one single-letter string per character. The result shares its record with any copy,
	// which does no harm because every call starts a new vector.
	auto Make = [](const char* _pLetters) {
		TList_SimpleSortableVector<CStr> v;
		for (const char* p = _pLetters; *p; p++)
			v.Add(CStr(std::string(1, *p).c_str()));
		return v;
	};
	auto Join = [](const TList_SimpleSortableVector<CStr>& _v) {
		std::string s;
		for (int i = 0; i < _v.Len(); i++)
			s += _v[i].Str();
		return s;
	};
	TList_SimpleSortableVector<CStr> v = Make("bac");
	// False sorts ascending, true descending.
	v.Sort(false);
	EXPECT_EQ(Join(v), "abc");
	v = Make("bac");
	v.Sort(true);
	EXPECT_EQ(Join(v), "cba");

	TList_SimpleSortableVector<CStr> None;
	// Sorting a vector without list data must not create any.
	None.Sort(false);
	EXPECT_FALSE(HasData(None));

	// A longer list with duplicates against a reference sort.
	std::string Letters;
	// A fixed seed makes the sequence the same on every run; the uint32 arithmetic simply wraps.
	// Taking the value modulo 11 gives only the letters a to k, so 300 elements contain many
	// duplicates.
	uint32 x = 12345;
	for (int i = 0; i < 300; i++)
	{
		x = x * 1103515245 + 12345;
		Letters += char('a' + (x >> 16) % 11);
	}
	v = Make(Letters.c_str());
	v.Sort(false);
	std::string Sorted = Letters;
	std::sort(Sorted.begin(), Sorted.end());
	EXPECT_EQ(Join(v), Sorted);
	// Starts from the sorted list, which is the fully reversed input for this order. Equal letters
	// can't be told apart, so the reversed reference is the one right answer.
	v.Sort(true);
	std::reverse(Sorted.begin(), Sorted.end());
	EXPECT_EQ(Join(v), Sorted);
}

TEST(Vector, FailingElementMoveLeavesTheVectorUnchanged)
{
	// CCounted has no non-throwing move, so every move of its elements is an
	// assignment that can be made to fail; the second one throws in each case.
	struct SCase
	{
		const char* m_pWhat;
		// With 0 spare, two more elements can't fit the 4 slots and need a new buffer. With 4
		// spare there are 8 slots, and the 6 elements fit in place.
		int m_nSpare; // slots allocated past the length before the step
		bool m_bInPlaceShift;
		std::function<void(TList_Vector<CCounted>&)> m_Step;
	};
	const SCase lCases[] = {
		{"blank insertion into a new buffer", 0, false, [](TList_Vector<CCounted>& v) { v.InsertxBlank(1, 2); }},
		{"blank insertion in place", 4, true, [](TList_Vector<CCounted>& v) { v.InsertxBlank(0, 2); }},
		{"deletion into a smaller buffer", 4, false,
			[](TList_Vector<CCounted>& v) {
				// With step 0, 8 - 4 - 1 = 3 is above the limit, so Del has to move the rest into
				// a smaller buffer.
				v.SetGrow(0);
				v.Del(0);
			}},
		{"fitting the buffer to the length", 4, false, [](TList_Vector<CCounted>& v) { v.OptimizeMemory(); }},
	};
	for (const SCase& c : lCases)
	{
		CCountedReset Reset;
		{
			TList_Vector<CCounted> v;
			v.SetLen(4 + c.m_nSpare);
			// Moves only the length, so the slots behind it stay allocated and constructed as
			// spare room.
			v.QuickSetLen(4);
			for (int i = 0; i < 4; i++)
				v[i].m_Value = 10 + i;
			const int AllocBefore = AllocLen(v);
			const int LiveBefore = CCounted::m_nLive;
			// Set after the values are in place; those were written to m_Value directly and would
			// not have used up the budget anyway.
			CCounted::m_nAssignBudget = 1;
			EXPECT_THROW(c.m_Step(v), int) << c.m_pWhat;
			CCounted::m_nAssignBudget = -1;
			EXPECT_EQ(v.Len(), 4) << c.m_pWhat;
			EXPECT_EQ(AllocLen(v), AllocBefore) << c.m_pWhat;
			// Every element of a buffer given up was destroyed with it.
			EXPECT_EQ(CCounted::m_nLive, LiveBefore) << c.m_pWhat;
			// A shift in place may have moved some values up already; everything else
			// still holds the old elements.
			if (!c.m_bInPlaceShift)
			{
				for (int i = 0; i < 4; i++)
					EXPECT_EQ(v[i].m_Value, 10 + i) << c.m_pWhat << ", element " << i;
			}
		}
		// Checked outside the inner block, when the vector is gone as well, so a slot leaked or
		// destroyed twice by the failed step shows up here.
		EXPECT_EQ(CCounted::m_nLive, 0) << c.m_pWhat;
	}
}

TEST(Vector, BlankInsertionInPlaceShiftsTheTailUp)
{
	TList_Vector<CCounted> v;
	v.SetLen(6);
	v.QuickSetLen(3);
	for (int i = 0; i < 3; i++)
		v[i].m_Value = i + 1;
	// Slots 1 and 2 move to 3 and 4, and the length of 5 still fits the 6 slots.
	v.InsertxBlank(1, 2);
	ASSERT_EQ(v.Len(), 5);
	EXPECT_EQ(AllocLen(v), 6);
	// The opened slots keep the values that were there: the shift copies upward.
	const int lExpected[] = {1, 2, 3, 2, 3};
	for (int i = 0; i < 5; i++)
		EXPECT_EQ(v[i].m_Value, lExpected[i]) << i;
}

namespace
{
// A core over the untyped record itself: it cannot allocate, and copies bytes. The
// record can be made to be missing, as when the record's allocation fails.
bool g_bNoRecord = false;

// Uses CListVectorData directly and makes protected parts of the core callable, among them the
// static helpers AllocBlock and TypeName.
class CUntypedVector : public CListVectorCore
{
public:
	~CUntypedVector() { Destroy(); }
	void Init() override
	{
		Destroy();
		// Attaching null stands for a record that could not be allocated; the flag has to be
		// cleared again before other tests run.
		Core_Attach(g_bNoRecord ? nullptr : new CListVectorData, int(sizeof(int32)));
	}
	CListVectorData* Data() { return m_pListData; }
	static void* Block(mint _Size) { return AllocBlock(_Size); }
	static const char* Name(char* _pBuffer, int _Size) { return TypeName(typeid(int), false, _pBuffer, _Size); }
};
} // namespace

TEST(Vector, UntypedRecordCopiesBytesAndCannotAllocate)
{
	CUntypedVector v;
	const int32 One = 1;
	// Init succeeds and the buffer allocation then fails, so the vector keeps an empty record, as
	// the next two checks show.
	EXPECT_THROW(v.InsertxElements(0, &One, 1, false), CCExceptionMemory);
	ASSERT_NE(v.Data(), nullptr);
	EXPECT_EQ(v.Len(), 0);
	EXPECT_STREQ(v.Data()->ElementTypeName(), "void");
	EXPECT_EQ(v.Data()->AllocObjects(4), nullptr);
	v.Data()->FreeScalar(nullptr, 0);

	int32 lSource[4] = {1, 2, 3, 4};
	int32 lDest[4] = {0, 0, 0, 0};
	v.CopyElements(lSource, lDest, 3);
	EXPECT_EQ(std::vector<int32>(lDest, lDest + 4), (std::vector<int32>{1, 2, 3, 0}));
	// Counts of zero and below copy nothing and are no error.
	v.CopyElements(lSource, lDest, 0);
	v.CopyElements(lSource, lDest, -2);
	EXPECT_EQ(lDest[3], 0);
	// Moving up by one within one buffer, last first, keeps every value.
	v.Data()->MoveElementRange(lSource, lSource + 1, 3, true);
	// Copying the first element first would overwrite each value before it was read and give 1, 1,
	// 1, 1.
	EXPECT_EQ(std::vector<int32>(lSource, lSource + 4), (std::vector<int32>{1, 1, 2, 3}));
	v.Data()->CopyElement(lSource, lSource); // onto itself: nothing

	char lName[16] = "unchanged";
	// With a size of 0 there is no room even for a terminator, so the buffer must come back
	// untouched.
	EXPECT_EQ(CUntypedVector::Name(lName, 0), lName);
	EXPECT_STREQ(lName, "unchanged");
	EXPECT_STREQ(CUntypedVector::Name(lName, sizeof(lName)), "int");
	// A negative size gives null rather than a huge unsigned request.
	EXPECT_EQ(CUntypedVector::Block(-1), nullptr);
}

TEST(Vector, MissingRecordIsAMemoryErrorAndAnUnsharedRecordIsFreedWithTheVector)
{
	{
		CUntypedVector v;
		g_bNoRecord = true;
		// The exception comes from Init, before any buffer is asked for.
		const std::string Function = FunctionOf([&] { v.InsertxBlank(0, 1); });
		g_bNoRecord = false;
		EXPECT_NE(Function.find("Init"), std::string::npos) << Function;
		EXPECT_EQ(v.Len(), 0);
	}
	// A record whose share count was left at 0 is not released by Destroy; the
	// vector's destructor frees it and its buffer (the leak check sees to the rest).
	CFailingVector* pVector = new CFailingVector;
	const int Three[3] = {1, 2, 3};
	pVector->InsertxElements(0, Three, 3, false);
	// Set by hand, since an attached record normally has a share counted.
	pVector->Data()->m_nShareCount = 0;
	pVector->Destroy();
	// Destroy left the record in place, so the length can still be read.
	EXPECT_EQ(pVector->Len(), 3);
	delete pVector;
}

TEST(Vector, GrowthStepNeverAsksPastTheCountLimit)
{
	CFailingVector v;
	const int Five[5] = {1, 2, 3, 4, 5};
	v.InsertxElements(0, Five, 5, false);
	// Whole grow steps on top of 5 would pass 2^31 - 1 slots: exactly the count
	// needed is asked for instead (and refused here).
	g_bFailAlloc = true;
	// The source has just 5 elements, so the allocation must be refused before any of the
	// 2147483642 are read. 5 + 2147483642 is exactly 2147483647, the largest int, and adding even
	// one grow step would overflow.
	const std::string Function = FunctionOf([&] { v.InsertxElements(5, Five, 0x7fffffff - 5, true); });
	g_bFailAlloc = false;
	EXPECT_NE(Function.find("InsertxElements (Ins 2147483642, Resize 5 -> 2147483647, Grow 16)"), std::string::npos) << Function;
	EXPECT_EQ(v.Len(), 5);
	EXPECT_EQ(v.Alloc(), 5);
}

TEST(Vector, AddGrowingKeepsOrderAndStepsByHalfTheLength)
{
	TList_Vector<int> l;
	// AddGrowing returns the new index just as Add does.
	for (int i = 0; i < 1000; i++)
		ASSERT_EQ(l.AddGrowing(i), i);
	for (int i = 0; i < 1000; i++)
		ASSERT_EQ(l[i], i);
	// Below 64 elements the default step stands; from there on it is half the length.
	TList_Vector<int> Short;
	for (int i = 0; i < 10; i++)
		Short.AddGrowing(i);
	// Ten elements never reach the limit of 64, so the step is still the default.
	EXPECT_EQ(Short.GetGrow(), 16);
	// The last call found 999 elements in the vector and set the step from that length: 999 / 2 =
	// 499.
	EXPECT_EQ(l.GetGrow(), 999 / 2);
}
