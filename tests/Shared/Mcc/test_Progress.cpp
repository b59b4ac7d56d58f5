// The progress chain and trace output.
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Every handler appends to this one log, so the order of its entries is the order of the calls
// across the whole chain. A test clears it just before the calls it wants to compare.
std::string g_Calls;

// Each override logs its own entry first and only then calls the IProgress version, which passes
// the call on to the chained handler. The newer handler's entry therefore comes before the older
// one's, as in "Binc Ainc ". Without the base call the chain would stop here.
class CTestProgress : public CReferenceCount, public IProgress
{
public:
	std::string m_Name;
	explicit CTestProgress(const char* _pName) : m_Name(_pName) {}

	void PushProgress(int32 _Arg) override
	{
		g_Calls += m_Name + "push" + std::to_string(_Arg) + " ";
		IProgress::PushProgress(_Arg);
	}
	void PopProgress() override
	{
		g_Calls += m_Name + "pop ";
		IProgress::PopProgress();
	}
	void SetProgress(fp32 _Fraction, int32 _Arg) override
	{
		// The fraction is logged as a whole percentage, cut rather than rounded, so 0.5 gives
		// "set50".
		g_Calls += m_Name + "set" + std::to_string(int(_Fraction * 100)) + " ";
		IProgress::SetProgress(_Fraction, _Arg);
	}
	void InitProgressCount(int32 _Count, int32 _Arg) override
	{
		g_Calls += m_Name + "init" + std::to_string(_Count) + " ";
		IProgress::InitProgressCount(_Count, _Arg);
	}
	void IncProgress() override
	{
		g_Calls += m_Name + "inc ";
		IProgress::IncProgress();
	}
};

std::string Registered()
{
	TPtr<CReferenceCount> sp = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.PROGRESS");
	// The cast yields null both for an empty registration and for an object of another class, so
	// either case reads as "none".
	CTestProgress* p = dynamic_cast<CTestProgress*>(sp.Get());
	return p ? p->m_Name : std::string("none");
}

std::string g_Trace;
void CaptureTrace(const char* _pText)
{
	g_Trace += _pText;
}
} // namespace

TEST(Progress, ChainRunsNewestToOldest)
{
	TPtr<CTestProgress> spA = new CTestProgress("A");
	TPtr<CTestProgress> spB = new CTestProgress("B");
	AddProgressHandler(spA.Get());
	AddProgressHandler(spB.Get());
	EXPECT_EQ(Registered(), "B");
	// The class has two bases, so the cast selects its IProgress part, which is what the chain
	// link is compared with.
	EXPECT_EQ(spB->m_pChainedProgress, static_cast<IProgress*>(spA.Get()));

	g_Calls.clear();
	MRTC_IncProgress();
	MRTC_SetProgress(0.5f);
	MRTC_InitProgressCount(7);
	MRTC_PushProgress(3);
	MRTC_PopProgress();
	EXPECT_EQ(g_Calls, "Binc Ainc Bset50 Aset50 Binit7 Ainit7 Bpush3 Apush3 Bpop Apop ");

	// Removing the inner handler leaves the outer one alone.
	RemoveProgressHandler(spA.Get());
	EXPECT_EQ(Registered(), "B");
	EXPECT_EQ(spB->m_pChainedProgress, nullptr);
	RemoveProgressHandler(spB.Get());
	EXPECT_EQ(Registered(), "none");

	// Removing the registered one re-registers the one behind it.
	AddProgressHandler(spA.Get());
	AddProgressHandler(spB.Get());
	RemoveProgressHandler(spB.Get());
	EXPECT_EQ(Registered(), "A");
	g_Calls.clear();
	MRTC_IncProgress();
	EXPECT_EQ(g_Calls, "Ainc ");
	RemoveProgressHandler(spA.Get());
	EXPECT_EQ(Registered(), "none");
}

// A handler whose only reference is its registration stays alive while it is chained
// behind a newer one, and is registered again when that one leaves.
TEST(Progress, ChainKeepsAnUnownedEarlierHandlerAlive)
{
	AddProgressHandler(new CTestProgress("A"));
	TPtr<CTestProgress> spB = new CTestProgress("B");
	AddProgressHandler(spB.Get());
	g_Calls.clear();
	MRTC_IncProgress();
	EXPECT_EQ(g_Calls, "Binc Ainc ");
	RemoveProgressHandler(spB.Get());
	EXPECT_EQ(Registered(), "A");
	// The test kept no pointer to this handler, so it is fetched back from the object manager. The
	// smart pointer also holds a reference while the registration is dropped.
	TPtr<CReferenceCount> spA = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.PROGRESS");
	RemoveProgressHandler(spA);
	EXPECT_EQ(Registered(), "none");
}

TEST(Progress, RemovingTwiceAndCallsWithoutHandler)
{
	g_Calls.clear();
	// With no handler registered these calls do nothing, and the log stays empty.
	MRTC_IncProgress();
	MRTC_SetProgress(1.0f);
	EXPECT_EQ(g_Calls, "");

	TPtr<CTestProgress> spA = new CTestProgress("A");
	AddProgressHandler(spA.Get());
	RemoveProgressHandler(spA.Get());
	try
	{
		RemoveProgressHandler(spA.Get());
		// Reached only when the second removal fails to throw.
		FAIL();
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Progress handler not installed.");
		EXPECT_STREQ(e.GetFunction(), "::::RemoveProgressHandler");
	}
	// A handler installed later is found again.
	AddProgressHandler(spA.Get());
	g_Calls.clear();
	MRTC_IncProgress();
	EXPECT_EQ(g_Calls, "Ainc ");
	RemoveProgressHandler(spA.Get());
}

TEST(Trace, FormatsCutsAndAsserts)
{
	// The sink is global to the process, so the old one is kept and put back at the end.
	PFN_MRTC_TraceSink pPrev = MRTC_SetTraceSink(CaptureTrace);
	g_Trace.clear();
	MRTC_Trace("%d-%s", 42, "x");
	MRTC_Trace(nullptr);
	MRTC_AssertReport("Not implemented.");
	// The null format adds nothing: "42-x" runs straight into the assertion text, and only the
	// assertion ends with a newline.
	EXPECT_EQ(g_Trace, "42-xMRTC Assert: Not implemented.\n");

	g_Trace.clear();
	std::string Long(5000, 'y');
	MRTC_Trace("%s", Long.c_str());
	// Of the 5000 characters, 4094 reach the sink; the rest are cut off.
	EXPECT_EQ(g_Trace.size(), 4094u);

	g_Trace.clear();
	MRTC_TraceOnce Once("P:");
	Once.Trace("a");
	Once.Trace("b");
	Once.Trace("a");
	// The second "a" is dropped because that text was already traced through the same object.
	EXPECT_EQ(g_Trace, "P:a\nP:b\n");
	MRTC_SetTraceSink(pPrev);
}
