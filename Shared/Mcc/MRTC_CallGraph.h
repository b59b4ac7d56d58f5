// Profiling scopes and the call graph. On the main thread (the thread that created
// the object manager) every scope is pushed on the context stack, which names the
// innermost active scope for allocation tracking; when recording is on, scopes also
// build a tree of timed entries. On any other thread a scope does nothing.
//
// Scopes are everywhere, so the common case is inline: on the main thread, while the
// call graph neither records nor has a start requested, a scope only pushes itself on
// the stack and counts the graph's open depth, and pops itself again. Everything else
// (first use on a thread, other threads, recording, a full stack, an exit out of
// order, a detached module) takes the out-of-line path, which does the same work and
// raises the same errors as ever.
#ifndef MRTC_CALLGRAPH_H
#define MRTC_CALLGRAPH_H

#include "Mrtc.h"

#include <vector>

class CStr;
class CCFile;
class CDA_Pool;
class MRTC_CallGraph;
class MRTC_ContextStack;

class MRTC_ProfileScope
{
public:
	const char* m_pName;
	const char* m_pGroup;
	// The timing fields are set by the out-of-line entry: a scope entered inline is
	// never timed and leaves them unset, so they are read only of a timed scope.
	uint32 m_UsedMemAtEntry;
	int64 m_Elapsed;
	int64 m_Overhead;
	bool m_bActive; // entered on the main thread, not yet left
	bool m_bTimed;  // entered on the timed path (made a call-graph push)
	// The inline stack an untimed scope was pushed on, so that its exit need not look
	// the thread's up again; null for any other scope (set by the inline entry or by
	// Enter).
	MRTC_ContextStack* m_pInlineStack;

	inline MRTC_ProfileScope(const char* _pName, const char* _pGroup = nullptr);
	inline ~MRTC_ProfileScope();

	// Entry and exit bookkeeping, out of line; the constructor and destructor call them
	// when the inline path does not apply.
	void Enter();
	void Leave();
	MRTC_ProfileScope(const MRTC_ProfileScope&) = delete;
	MRTC_ProfileScope& operator=(const MRTC_ProfileScope&) = delete;

private:
	// Leave() for the destructor: an exit out of order has been reported by its
	// exception already, which a destructor must not throw on.
	void LeaveFromDestructor();
};

#define MRTC_PROFILE_CONCAT2(a, b) a##b
#define MRTC_PROFILE_CONCAT(a, b) MRTC_PROFILE_CONCAT2(a, b)
// Opens a scope named after the enclosing function for the rest of the block.
#define MSCOPE(Name, Group) MRTC_ProfileScope MRTC_PROFILE_CONCAT(__Scope, __LINE__)(#Name, #Group)
#define MSCOPESHORT(Name) MRTC_ProfileScope MRTC_PROFILE_CONCAT(__Scope, __LINE__)(#Name)

// 256 active scopes of the main thread, innermost last.
class MRTC_ContextStack : public CReferenceCount
{
public:
	enum
	{
		MAXDEPTH = 256
	};
	MRTC_ProfileScope* m_lpScopes[MAXDEPTH];
	int m_Depth;
	// MAXDEPTH while this is the main thread's stack of the attached manager, whose
	// untimed scopes then push and pop inline with m_pInlineGraph as the call graph
	// they count in; 0 sends every scope to the out-of-line path. The out-of-line
	// entry opens it, the final detach of the module closes it.
	int m_InlineLimit;
	MRTC_CallGraph* m_pInlineGraph;

	MRTC_ContextStack() : m_Depth(0), m_InlineLimit(0), m_pInlineGraph(nullptr) {}
	// "Stack overrun." when 256 scopes are already open.
	void PushContext(MRTC_ProfileScope* _pScope);
	// "Invalid context pop." when the innermost scope is another one or none is open.
	void PopContext(MRTC_ProfileScope* _pScope);
	// Name of the innermost scope, or null when none is open.
	const char* GetContext() const;
	int GetDepth() const { return m_Depth; }
};

// One node of the call graph: a named scope under its parent, with its calls and its
// total and bookkeeping cycles. Children are kept in call order.
class MRTC_CallGraphEntry
{
public:
	MRTC_CallGraphEntry* m_pNextSibling;
	char m_Name[60];
	int64 m_TotalCycles;
	int64 m_OverheadCycles;
	int32 m_Calls;
	MRTC_CallGraphEntry* m_pParent;
	MRTC_CallGraphEntry* m_pFirstChild;
	MRTC_CallGraphEntry* m_pLastChild;

	MRTC_CallGraphEntry(const char* _pName, MRTC_CallGraphEntry* _pParent);
	virtual ~MRTC_CallGraphEntry() {}
	MRTC_CallGraphEntry* FindChild(const char* _pName) const;
};

class MRTC_CallGraph : public CReferenceCount
{
public:
	enum
	{
		FLAGS_RECORDING = 1,
		FLAGS_STARTREQUESTED = 2,
	};

	MRTC_CallGraphEntry* m_pRoot;
	MRTC_CallGraphEntry* m_pCurrent;
	CDA_Pool* m_pEntryPool;
	int m_Flags;
	bool m_bReportWhenStopped;
	int32 m_SuspendCount;
	fp64 m_StopLimit; // time-stamp count at which recording stops at the root; 0 = none
	int32 m_Depth;    // scopes open on the main thread
	int64 m_Calibration;

	MRTC_CallGraph();
	~MRTC_CallGraph();

	// Replaces the tree by a fresh root whose total starts at -(counter now).
	void CreateRoot();
	void DestroyTree();

	void AddCycles(int64 _Cycles);
	void Suspend() { m_SuspendCount++; }
	void Resume();
	void Push(const char* _pName);
	// "Call graph stack underflow." when more levels are closed than opened.
	void Pop();
	// Calibrating start: fresh tree, recording on, the fixed cost of one scope measured.
	void Start();
	void RequestStart() { m_Flags |= FLAGS_STARTREQUESTED; }
	bool IsRecording() const { return (m_Flags & FLAGS_RECORDING) != 0; }

	// Reports. Each appends text lines (without line ends) to _lLines.
	void GetTreeReport(std::vector<CStr>& _lLines) const;     // "%s%s, %f (%f - %f)"
	void GetLogReport(std::vector<CStr>& _lLines) const;      // percentages, calls, times
	void GetNumberedReport(std::vector<CStr>& _lLines) const; // "#%.2i ..." forms
	void GetFlatReport(std::vector<CStr>& _lLines) const;     // "#%.2i %s %ld %d"
	// Writes the tree report, one line per entry with CR LF ends, to an open file of
	// any stream (disk, memory, RAM volume). Write failures raise the file's exceptions.
	void WriteTreeReport(CCFile& _File) const;
	// Writes the tree report to the named file, replacing it; false (the failure
	// logged) when it cannot be written.
	bool WriteTreeReport(const char* _pFileName) const;
	// Writes the log report to the system log, or to the trace output with a pause of
	// _PauseMs milliseconds after each line.
	void LogReport() const;
	void TraceReport(int _PauseMs = 5) const;
	// Entries of a subtree: each entry 1, plus 1 more for an entry with children.
	int CountEntries(const MRTC_CallGraphEntry* _pEntry) const;

	MRTC_CallGraphEntry* GetRoot() const { return m_pRoot; }
	MRTC_CallGraphEntry* GetCurrent() const { return m_pCurrent; }
};

// The names of all open scopes of the main thread, outermost first, joined with "->".
CStr MRTC_GetContextPath();

// Counter of the processor's time-stamp clock (cycles).
int64 MRTC_ReadCycleCounter();

// The calling thread's context stack for inline scopes: set on the main thread by its
// first out-of-line scope entry, null on every other thread.
extern thread_local constinit MRTC_ContextStack* t_pMRTC_InlineScopeStack;

inline MRTC_ProfileScope::MRTC_ProfileScope(const char* _pName, const char* _pGroup)
	: m_pName(_pName), m_pGroup(_pGroup), m_bActive(false), m_bTimed(false)
{
	MRTC_ContextStack* pStack = t_pMRTC_InlineScopeStack;
	if (pStack)
	{
		const int Depth = pStack->m_Depth;
		if (Depth < pStack->m_InlineLimit &&
			!(pStack->m_pInlineGraph->m_Flags & (MRTC_CallGraph::FLAGS_RECORDING | MRTC_CallGraph::FLAGS_STARTREQUESTED)))
			[[likely]]
		{
			pStack->m_lpScopes[Depth] = this;
			pStack->m_Depth = Depth + 1;
			pStack->m_pInlineGraph->m_Depth++;
			m_bActive = true;
			m_pInlineStack = pStack;
			return;
		}
	}
	Enter();
}

inline MRTC_ProfileScope::~MRTC_ProfileScope()
{
	if (!m_bActive)
		return;
	MRTC_ContextStack* pStack = m_pInlineStack;
	if (pStack)
	{
		// The innermost scope of an open stack leaving (a depth of 0 fails the
		// unsigned compare too).
		const int Depth = pStack->m_Depth;
		if (unsigned(Depth - 1) < unsigned(pStack->m_InlineLimit) && pStack->m_lpScopes[Depth - 1] == this) [[likely]]
		{
			m_bActive = false;
			pStack->m_pInlineGraph->m_Depth--;
			pStack->m_Depth = Depth - 1;
			return;
		}
	}
	LeaveFromDestructor();
}

#endif
