// Profiling scopes, the main thread's context stack and the call graph.
#include "MRTC_CallGraph.h"

#include "MDA_MemoryManager.h"
#include "MDA_Pool.h"
#include "MFile.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_Str.h"
#include "MRTC_System.h"

#include <cstdio>
#include <cstring>
#include <new>

// Every time stamp in the profiler comes from here, so ticks can be subtracted from one another,
// compared with m_StopLimit and scaled by m_SecondsPerCycle.
int64 MRTC_ReadCycleCounter()
{
	return MRTC_SystemInfo::OS_Clock();
}

static fp64 MRTC_CyclesToSeconds(int64 _Cycles)
{
	return fp64(_Cycles) * MRTC_GetSystemInfo().m_SecondsPerCycle;
}

// ---------------------------------------------------------------------------------
// Context stack
// ---------------------------------------------------------------------------------
void MRTC_ContextStack::PushContext(MRTC_ProfileScope* _pScope)
{
	// The depth is tested before the write because slot 255 is the last one; the 257th open scope
	// raises the error and leaves the stack unchanged.
	if (m_Depth >= MAXDEPTH) [[unlikely]]
		ThrowError("PushContext", "Stack overrun.");
	m_lpScopes[m_Depth++] = _pScope;
}

void MRTC_ContextStack::PopContext(MRTC_ProfileScope* _pScope)
{
	if (m_Depth <= 0) [[unlikely]]
	{
		// Puts a negative depth back to zero before the error is raised, so the next push writes
		// to slot 0.
		m_Depth = 0;
		ThrowError("PopContext", "Invalid context pop.");
	}
	// The top is removed before it is compared, so a mismatch also leaves the stack one scope
	// shorter.
	m_Depth--;
	if (m_lpScopes[m_Depth] != _pScope) [[unlikely]]
		ThrowError("PopContext", "Invalid context pop.");
}

const char* MRTC_ContextStack::GetContext() const
{
	return (m_Depth > 0) ? m_lpScopes[m_Depth - 1]->m_pName : nullptr;
}

// With scopes A, B and C open, outermost first, the result is "A->B->C"; with none open it is an
// empty string.
CStr MRTC_GetContextPath()
{
	MRTC_ContextStack* pStack = MRTC_GetObjectManager()->GetContextStack();
	CStr Path;
	for (int i = 0; i < pStack->m_Depth; i++)
	{
		CStr Name;
		Name.Capture(pStack->m_lpScopes[i]->m_pName);
		if (i)
			Path += CStr("->");
		Path += Name;
	}
	return Path;
}

// ---------------------------------------------------------------------------------
// Scopes
// ---------------------------------------------------------------------------------
thread_local constinit MRTC_ContextStack* t_pMRTC_InlineScopeStack = nullptr;

void MRTC_ProfileScope::LeaveFromDestructor()
{
	try
	{
		Leave();
	}
	catch (CCException&)
	{
		// A scope left out of order has been reported by its exception already; a
		// destructor must not throw on.
	}
}

// What a scope needs of its thread, looked up once per thread: the object manager it
// was looked up under (the process's one manager while a module is attached), whether
// the thread is that manager's main thread, its context stack and call graph.
namespace
{
struct CScopeThread
{
	MRTC_ObjectManager* m_pObjMgr;
	MRTC_ContextStack* m_pStack;
	MRTC_CallGraph* m_pCallGraph;
	bool m_bMainThread;
};
// The null manager marks a record that has not been filled yet, which sends the thread's first
// scope to the lookup.
thread_local CScopeThread t_ScopeThread = {nullptr, nullptr, nullptr, false};

// The thread's record, looked up again whenever the attached manager is not the one
// it was made under (first use, or a module detached and attached again).
[[gnu::noinline]] const CScopeThread& MRTC_ScopeThreadLookup()
{
	CScopeThread& T = t_ScopeThread;
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	T.m_pObjMgr = pObjMgr;
	T.m_bMainThread = pObjMgr->InMainThread();
	T.m_pStack = pObjMgr->GetContextStack();
	T.m_pCallGraph = pObjMgr->GetCallGraph();
	return T;
}

inline const CScopeThread& MRTC_ScopeThread()
{
	const CScopeThread& T = t_ScopeThread;
	MRTC_ObjectManager* pObjMgr = MRTC_FindObjectManager();
	// A null manager must not count as a match: an unfilled record holds null too and would
	// otherwise pass as valid.
	if (pObjMgr != T.m_pObjMgr || !pObjMgr) [[unlikely]]
		return MRTC_ScopeThreadLookup();
	return T;
}
} // namespace

// Chooses between marking the context and timing the scope. The timing fields are reset first
// because the constructor leaves them unset. On a thread other than the main one m_bActive stays
// false, which makes the later exit a no-op.
void MRTC_ProfileScope::Enter()
{
	m_UsedMemAtEntry = 0;
	m_Elapsed = 0;
	m_Overhead = 0;
	m_pInlineStack = nullptr;
	const CScopeThread& T = MRTC_ScopeThread();
	if (!T.m_bMainThread)
		return;
	MRTC_CallGraph* pCallGraph = T.m_pCallGraph;
	MRTC_ContextStack* pStack = T.m_pStack;

	// A requested start also comes this way, since Push is where the request is turned into
	// recording. A suspend count above zero keeps scopes untimed even while recording is on.
	bool bTimed = pCallGraph && (pCallGraph->m_Flags & (MRTC_CallGraph::FLAGS_RECORDING | MRTC_CallGraph::FLAGS_STARTREQUESTED)) &&
				  pCallGraph->m_SuspendCount <= 0;
	if (!bTimed) [[likely]]
	{
		// The main thread's stack of the attached manager: its untimed scopes may take
		// the inline path from now on (again, after a detach closed it).
		if (pCallGraph)
		{
			pStack->m_pInlineGraph = pCallGraph;
			pStack->m_InlineLimit = MRTC_ContextStack::MAXDEPTH;
			t_pMRTC_InlineScopeStack = pStack;
			m_pInlineStack = pStack;
		}
		// Untimed scopes only mark the context: the memory figure is for the timed
		// record, and reading it costs a walk of the usage counters per call. (A full
		// stack goes to PushContext, which reports it.)
		if (pStack->m_Depth < MRTC_ContextStack::MAXDEPTH) [[likely]]
			pStack->m_lpScopes[pStack->m_Depth++] = this;
		else
			pStack->PushContext(this);
		if (pCallGraph)
			pCallGraph->m_Depth++;
		// Set last, so a push that throws leaves the scope inactive and the graph's depth
		// uncounted.
		m_bActive = true;
		return;
	}

	int64 t0 = MRTC_ReadCycleCounter();
	m_UsedMemAtEntry = uint32(MRTC_GetMemoryManager()->GetUsedMem());
	// Both figures start at minus the entry time and become durations once later stamps are added.
	// Overhead gets its entry part at the end of this method, elapsed is completed in Leave.
	m_Elapsed = -t0;
	m_Overhead = -t0;
	pStack->PushContext(this);
	pCallGraph->Push(m_pName);
	// Only a push that recording took makes a timed exit.
	m_bTimed = pCallGraph->IsRecording();
	// Counted after Push, which takes a depth of 0 to mean that no other scope is open.
	pCallGraph->m_Depth++;
	m_bActive = true;
	m_Overhead += MRTC_ReadCycleCounter();
}

// Undoes what Enter or the inline constructor did, following m_bTimed rather than the graph's
// present state. A scope entered before recording began therefore makes no graph pop, as it made
// no push.
void MRTC_ProfileScope::Leave()
{
	if (!m_bActive)
		return;
	// Cleared before anything can throw, so the destructor does not try the exit again after an
	// explicit Leave.
	m_bActive = false;
	const CScopeThread& T = MRTC_ScopeThread();
	MRTC_CallGraph* pCallGraph = T.m_pCallGraph;
	MRTC_ContextStack* pStack = T.m_pStack;

	if (!m_bTimed) [[likely]]
	{
		if (pCallGraph)
			pCallGraph->m_Depth--;
		// The innermost scope leaving; anything else goes to PopContext, which reports it.
		const int Depth = pStack->m_Depth;
		if (Depth > 0 && pStack->m_lpScopes[Depth - 1] == this) [[likely]]
			pStack->m_Depth = Depth - 1;
		else
			pStack->PopContext(this);
		return;
	}

	int64 t2 = MRTC_ReadCycleCounter();
	// Held here because Pop moves m_pCurrent to the parent, while this call's cycles are booked
	// afterwards.
	MRTC_CallGraphEntry* pEntry = pCallGraph->m_pCurrent;
	if (pEntry)
		pEntry->m_Calls++;
	m_Overhead -= t2;
	pCallGraph->m_Depth--;
	pStack->PopContext(this);
	pCallGraph->Pop();
	int64 t3 = MRTC_ReadCycleCounter();
	// With entry stamps 100 and 110, exit stamps 150 and 165 and a calibration of 5, overhead is
	// 10 + 15 + 5 = 30 and elapsed is 65, leaving 35 cycles for the scope's own work.
	m_Overhead += t3 + pCallGraph->m_Calibration;
	m_Elapsed += t3;
	// For a very short scope the calibration can push overhead past elapsed; the cap keeps the
	// call's net time from going negative.
	if (m_Overhead > m_Elapsed)
		m_Overhead = m_Elapsed;
	if (pEntry)
	{
		pEntry->m_TotalCycles += m_Elapsed;
		pEntry->m_OverheadCycles += m_Overhead;
	}
}

// ---------------------------------------------------------------------------------
// Call graph
// ---------------------------------------------------------------------------------
MRTC_CallGraphEntry::MRTC_CallGraphEntry(const char* _pName, MRTC_CallGraphEntry* _pParent)
	: m_pNextSibling(nullptr), m_TotalCycles(0), m_OverheadCycles(0), m_Calls(0), m_pParent(_pParent),
	  m_pFirstChild(nullptr), m_pLastChild(nullptr)
{
	// Keeps at most 59 characters so the terminator fits in m_Name; a null name becomes an empty
	// one.
	size_t Len = _pName ? strnlen(_pName, sizeof(m_Name) - 1) : 0;
	if (Len)
		memcpy(m_Name, _pName, Len);
	m_Name[Len] = 0;
}

// Compares text, not pointers, so scopes in different places with the same name share one entry
// under a parent. The search is linear in the number of children.
MRTC_CallGraphEntry* MRTC_CallGraphEntry::FindChild(const char* _pName) const
{
	for (MRTC_CallGraphEntry* p = m_pFirstChild; p; p = p->m_pNextSibling)
		if (strcmp(p->m_Name, _pName) == 0)
			return p;
	return nullptr;
}

MRTC_CallGraph::MRTC_CallGraph()
	: m_pRoot(nullptr), m_pCurrent(nullptr), m_pEntryPool(nullptr), m_Flags(0), m_bReportWhenStopped(false),
	  m_SuspendCount(0), m_StopLimit(0.0), m_Depth(0), m_Calibration(0)
{
	m_pEntryPool = new CDA_Pool;
	if (m_pEntryPool)
		m_pEntryPool->Init(sizeof(MRTC_CallGraphEntry), 0x10000);
}

MRTC_CallGraph::~MRTC_CallGraph()
{
	// The entries live in the pool's memory, so the tree has to go before the pool does.
	DestroyTree();
	delete m_pEntryPool;
}

static void MRTC_DestroyEntry(CDA_Pool* _pPool, MRTC_CallGraphEntry* _pEntry)
{
	MRTC_CallGraphEntry* pChild = _pEntry->m_pFirstChild;
	while (pChild)
	{
		// The sibling link is read first, because it lies inside the entry about to be given back
		// to the pool.
		MRTC_CallGraphEntry* pNext = pChild->m_pNextSibling;
		MRTC_DestroyEntry(_pPool, pChild);
		pChild = pNext;
	}
	// Entries are built by placement new in pool memory, so the destructor is run by hand before
	// the memory is returned.
	_pEntry->~MRTC_CallGraphEntry();
	_pPool->Delete(_pEntry);
}

void MRTC_CallGraph::DestroyTree()
{
	if (m_pRoot)
		MRTC_DestroyEntry(m_pEntryPool, m_pRoot);
	m_pRoot = nullptr;
	// Would otherwise point into the freed tree; null also makes the next recorded push create a
	// new root.
	m_pCurrent = nullptr;
}

// A missing pool and a failed allocation are treated alike, as a memory error, so callers do not
// test the result.
static MRTC_CallGraphEntry* MRTC_NewEntry(CDA_Pool* _pPool, const char* _pName, MRTC_CallGraphEntry* _pParent)
{
	void* pMem = _pPool ? _pPool->New() : nullptr;
	if (!pMem)
		ThrowMemError_static("MRTC_CallGraph::Push");
	return new (pMem) MRTC_CallGraphEntry(_pName, _pParent);
}

void MRTC_CallGraph::CreateRoot()
{
	DestroyTree();
	m_pRoot = MRTC_NewEntry(m_pEntryPool, "Root", nullptr);
	// The total is negative until a stop in Pop adds the closing stamp: created at 1000 and
	// stopped at 5000, it becomes 4000.
	m_pRoot->m_TotalCycles = -MRTC_ReadCycleCounter();
	m_pCurrent = m_pRoot;
}

// Charges cycles measured elsewhere to the current entry as one more call; its overhead is left
// alone.
void MRTC_CallGraph::AddCycles(int64 _Cycles)
{
	if (m_pCurrent)
	{
		m_pCurrent->m_TotalCycles += _Cycles;
		m_pCurrent->m_Calls++;
	}
}

void MRTC_CallGraph::Resume()
{
	// Suspensions nest: after two Suspend calls, one Resume leaves the count at 1 and scopes stay
	// untimed.
	m_SuspendCount--;
	if (m_SuspendCount < 0)
		MRTC_AssertReport("!");
}

// Moves the current position down to the child of that name, creating it on first use. Without
// recording it does nothing, and Enter then marks the scope as untimed.
void MRTC_CallGraph::Push(const char* _pName)
{
	// A requested start waits for an outermost scope, so the new tree does not begin halfway
	// inside open ones. Assigning the flags also clears the request.
	if ((m_Flags & FLAGS_STARTREQUESTED) && m_Depth == 0)
	{
		CreateRoot();
		m_Flags = FLAGS_RECORDING;
	}
	if (!(m_Flags & FLAGS_RECORDING))
		return;
	if (!m_pCurrent)
		CreateRoot();

	MRTC_CallGraphEntry* pChild = m_pCurrent->FindChild(_pName);
	if (!pChild)
	{
		pChild = MRTC_NewEntry(m_pEntryPool, _pName, m_pCurrent);
		// Appending at the tail keeps children in the order of their first call, which the reports
		// follow.
		if (m_pCurrent->m_pLastChild)
			m_pCurrent->m_pLastChild->m_pNextSibling = pChild;
		else
			m_pCurrent->m_pFirstChild = pChild;
		m_pCurrent->m_pLastChild = pChild;
	}
	m_pCurrent = pChild;
}

// Adds every entry's overhead into its parent's, children first, so that each entry's
// overhead covers its subtree.
static void MRTC_AccumulateOverhead(MRTC_CallGraphEntry* _pEntry)
{
	for (MRTC_CallGraphEntry* p = _pEntry->m_pFirstChild; p; p = p->m_pNextSibling)
	{
		MRTC_AccumulateOverhead(p);
		_pEntry->m_OverheadCycles += p->m_OverheadCycles;
	}
}

void MRTC_CallGraph::Pop()
{
	// The root has no parent and cannot be popped, so m_pCurrent stays within the tree.
	if (!m_pCurrent || !m_pCurrent->m_pParent)
		ThrowError("Pop", "Call graph stack underflow.");
	m_pCurrent = m_pCurrent->m_pParent;

	// The limit is tested only on return to the root, so recording runs past it until the
	// outermost timed scope ends: with a limit of 5000, a scope running from 4000 to 9000 stops it
	// at about 9000.
	if (m_pCurrent == m_pRoot && m_StopLimit > 0.0)
	{
		int64 Now = MRTC_ReadCycleCounter();
		if (fp64(Now) > m_StopLimit)
		{
			m_pRoot->m_TotalCycles += Now;
			m_Flags &= ~FLAGS_RECORDING;
			// Adds in place, so it must run once per tree; a second pass would count the
			// children's overhead again.
			MRTC_AccumulateOverhead(m_pRoot);
			if (m_bReportWhenStopped)
				LogReport();
		}
	}
}

void MRTC_CallGraph::Start()
{
	// Cleared before the calibration scopes run, as their return to the root could otherwise stop
	// the recording at once.
	m_StopLimit = 0.0;
	m_bReportWhenStopped = false;
	CreateRoot();
	m_Flags = FLAGS_RECORDING;
	// Zeroed so that the empty scopes are measured without an earlier correction.
	m_Calibration = 0;
	int64 Elapsed = 0, Overhead = 0;
	// The last pass is the one kept: the first also pays for creating the "(empty)" entry, while
	// later ones find it. When timed, these calls stay in the tree.
	for (int i = 0; i < 3; i++)
	{
		MRTC_ProfileScope Scope("(empty)");
		// Left explicitly so that the figures are final when read below; the destructor then finds
		// the scope inactive.
		Scope.Leave();
		// The scopes time themselves in the thread's own graph only. Started on any
		// other graph they stay untimed, and one entered inline has no timing at all:
		// then there is no cost to measure.
		Elapsed = Scope.m_bTimed ? Scope.m_Elapsed : 0;
		Overhead = Scope.m_bTimed ? Scope.m_Overhead : 0;
	}
	// This is the gap between the inner stamps that overhead misses. With stamps 0, 10, 13 and 25,
	// elapsed is 25 and overhead 10 + 12 = 22, giving 3; an empty scope then comes out at zero net
	// time.
	m_Calibration = Elapsed - Overhead;
}

// A root with two leaf children counts 2 + 1 + 1 = 4. The extra one matches the "Other" line that
// an entry with children may add, so the count is an upper limit for the lines of a log report.
int MRTC_CallGraph::CountEntries(const MRTC_CallGraphEntry* _pEntry) const
{
	if (!_pEntry)
		return 0;
	int n = 1;
	if (_pEntry->m_pFirstChild)
		n++;
	for (const MRTC_CallGraphEntry* p = _pEntry->m_pFirstChild; p; p = p->m_pNextSibling)
		n += CountEntries(p);
	return n;
}

// ---------------------------------------------------------------------------------
// Reports
// ---------------------------------------------------------------------------------
static CStr MRTC_Indent(int _Level)
{
	int n = _Level * 4;
	// Caps the indent from level 63 on, where 63 * 4 = 252 would exceed it.
	if (n > 251)
		n = 251;
	return (n > 0) ? CStr(' ', n) : CStr();
}

// Net time. Overhead covers the whole subtree only after a stop has accumulated it; before that it
// is the entry's own bookkeeping.
static int64 MRTC_EntryTime(const MRTC_CallGraphEntry* _pEntry)
{
	return _pEntry->m_TotalCycles - _pEntry->m_OverheadCycles;
}

static fp64 MRTC_Percent(int64 _Part, int64 _Whole)
{
	// A whole of zero or less gives 0, which avoids the division and covers a root whose total is
	// still negative during recording.
	return (_Whole > 0) ? fp64(_Part) * 100.0 / fp64(_Whole) : 0.0;
}

static void MRTC_TreeReport_r(const MRTC_CallGraphEntry* _pEntry, int _Level, std::vector<CStr>& _lLines)
{
	CStr Indent = MRTC_Indent(_Level);
	_lLines.push_back(CStr("%s%s, %f (%f - %f)", Indent.Str(), _pEntry->m_Name, MRTC_CyclesToSeconds(MRTC_EntryTime(_pEntry)),
		MRTC_CyclesToSeconds(_pEntry->m_TotalCycles), MRTC_CyclesToSeconds(_pEntry->m_OverheadCycles)));
	for (const MRTC_CallGraphEntry* p = _pEntry->m_pFirstChild; p; p = p->m_pNextSibling)
		MRTC_TreeReport_r(p, _Level + 1, _lLines);
}

void MRTC_CallGraph::GetTreeReport(std::vector<CStr>& _lLines) const
{
	if (m_pRoot)
		MRTC_TreeReport_r(m_pRoot, 0, _lLines);
}

// State shared by the whole recursion: the root's net time as the base of the second percentage,
// and a line counter that the numbered form advances.
struct CMRTC_ReportContext
{
	std::vector<CStr>* m_plLines;
	int64 m_Whole;
	bool m_bNumbered;
	int m_iLine;
};

static void MRTC_LogReport_r(const MRTC_CallGraphEntry* _pEntry, int64 _ParentTime, int _Level, CMRTC_ReportContext& _Ctx)
{
	int64 Time = MRTC_EntryTime(_pEntry);
	CStr Indent = MRTC_Indent(_Level);
	fp64 Ms = MRTC_CyclesToSeconds(Time) * 1000.0;
	if (_Ctx.m_bNumbered)
	{
		// An entry without calls, as the root normally is, divides by 1; the line still prints the
		// real count.
		int Calls = _pEntry->m_Calls ? _pEntry->m_Calls : 1;
		_Ctx.m_plLines->push_back(CStr("#%.2i %6.2f  %s%6.2f   %s (%d, %.2f (%.2f) ms, %d (%d) cyc)", _Ctx.m_iLine++,
			MRTC_Percent(Time, _ParentTime), Indent.Str(), MRTC_Percent(Time, _Ctx.m_Whole), _pEntry->m_Name,
			_pEntry->m_Calls, Ms, Ms / Calls, int(Time), int(Time / Calls)));
	}
	else
		_Ctx.m_plLines->push_back(CStr("%6.2f  %s%6.2f   %s (%d, %.2f)", MRTC_Percent(Time, _ParentTime), Indent.Str(),
			MRTC_Percent(Time, _Ctx.m_Whole), _pEntry->m_Name, _pEntry->m_Calls, Ms));

	if (!_pEntry->m_pFirstChild)
		return;
	int64 Covered = 0;
	for (const MRTC_CallGraphEntry* p = _pEntry->m_pFirstChild; p; p = p->m_pNextSibling)
	{
		MRTC_LogReport_r(p, Time, _Level + 1, _Ctx);
		Covered += MRTC_EntryTime(p);
	}
	// Net time no child accounts for. With a whole of 1000, an entry of 500 and children of 300
	// and 150, "Other" is 50: 10% of the entry and 5% of the whole. At 1% of the whole or less, or
	// when negative, the line is left out.
	int64 Other = Time - Covered;
	if (MRTC_Percent(Other, _Ctx.m_Whole) > 1.0)
	{
		CStr OtherIndent = MRTC_Indent(_Level + 1);
		fp64 OtherMs = MRTC_CyclesToSeconds(Other) * 1000.0;
		if (_Ctx.m_bNumbered)
			_Ctx.m_plLines->push_back(CStr("#%.2i %6.2f     .%s%6.2f   %s (%.2f, %d cyc)", _Ctx.m_iLine++,
				MRTC_Percent(Other, Time), OtherIndent.Str(), MRTC_Percent(Other, _Ctx.m_Whole), "Other", OtherMs, int(Other)));
		else
			_Ctx.m_plLines->push_back(CStr("%6.2f     .%s%6.2f   %s (%.2f)", MRTC_Percent(Other, Time), OtherIndent.Str(),
				MRTC_Percent(Other, _Ctx.m_Whole), "Other", OtherMs));
	}
}

void MRTC_CallGraph::GetLogReport(std::vector<CStr>& _lLines) const
{
	if (!m_pRoot)
		return;
	CMRTC_ReportContext Ctx = {&_lLines, MRTC_EntryTime(m_pRoot), false, 0};
	// The root is passed its own time as the parent's, so with a positive time it shows 100% in
	// both columns.
	MRTC_LogReport_r(m_pRoot, Ctx.m_Whole, 0, Ctx);
}

void MRTC_CallGraph::GetNumberedReport(std::vector<CStr>& _lLines) const
{
	if (!m_pRoot)
		return;
	CMRTC_ReportContext Ctx = {&_lLines, MRTC_EntryTime(m_pRoot), true, 0};
	MRTC_LogReport_r(m_pRoot, Ctx.m_Whole, 0, Ctx);
}

// Lists entries depth first, parent before children, with raw total cycles and no overhead taken
// off. The line number is passed by reference so it runs on across subtrees.
static void MRTC_FlatReport_r(const MRTC_CallGraphEntry* _pEntry, std::vector<CStr>& _lLines, int& _iLine)
{
	_lLines.push_back(CStr("#%.2i %s %ld %d", _iLine++, _pEntry->m_Name, (long)_pEntry->m_TotalCycles, _pEntry->m_Calls));
	for (const MRTC_CallGraphEntry* p = _pEntry->m_pFirstChild; p; p = p->m_pNextSibling)
		MRTC_FlatReport_r(p, _lLines, _iLine);
}

void MRTC_CallGraph::GetFlatReport(std::vector<CStr>& _lLines) const
{
	int iLine = 0;
	if (m_pRoot)
		MRTC_FlatReport_r(m_pRoot, _lLines, iLine);
}

void MRTC_CallGraph::WriteTreeReport(CCFile& _File) const
{
	std::vector<CStr> lLines;
	GetTreeReport(lLines);
	for (const CStr& Line : lLines)
		_File.Writeln(Line.Str());
}

bool MRTC_CallGraph::WriteTreeReport(const char* _pFileName) const
{
	try
	{
		CCFile File;
		File.Open(CStr(_pFileName), FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
		WriteTreeReport(File);
		// Closed inside the try block, so a file exception raised on closing also gives false.
		File.Close();
	}
	catch (CCException&)
	{
		// Already in the log; the caller learns it from the answer.
		return false;
	}
	return true;
}

void MRTC_CallGraph::LogReport() const
{
	std::vector<CStr> lLines;
	GetLogReport(lLines);
	for (const CStr& Line : lLines)
		LogToSystemLog(Line);
}

void MRTC_CallGraph::TraceReport(int _PauseMs) const
{
	// The whole report is built before the first line goes out, so the pauses do not fall between
	// reading one entry and the next.
	std::vector<CStr> lLines;
	GetLogReport(lLines);
	for (const CStr& Line : lLines)
	{
		// Passed as an argument, because the line contains scope names and a percent sign in one
		// must not be read as a format.
		MRTC_Trace("%s\n", Line.Str());
		if (_PauseMs > 0)
			MRTC_SystemInfo::OS_Sleep(_PauseMs);
	}
}
