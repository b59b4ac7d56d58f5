// Weak references.
#include "MDA_Reference.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

int g_nReferablesDestroyed = 0;

class CThing : public CDA_Referable
{
public:
	int m_Value;
	explicit CThing(int _Value = 0) : m_Value(_Value) {}
	~CThing() { g_nReferablesDestroyed++; }
};

} // namespace

TEST(Reference, ReadsNullAfterTheObjectDies)
{
	CDA_Reference r1;
	auto pR2 = std::make_unique<CDA_Reference>();
	TCDA_ReferenceType<CThing> r3;
	{
		CThing Thing(7);
		r1.Refer(&Thing);
		pR2->Refer(&Thing);
		r3 = &Thing;
		EXPECT_EQ(Thing.GetNumRefs(), 3);
		EXPECT_EQ(r3->m_Value, 7);
	}
	EXPECT_EQ(r1.Get(), nullptr);
	EXPECT_EQ(pR2->Get(), nullptr);
	EXPECT_EQ(r3.Get(), nullptr);
	EXPECT_FALSE(r1.IsValid());
	// Destroying or re-aiming the references now must not touch the dead object
	// (AddressSanitizer watches the freed stack slot of Thing here).
	pR2.reset();
	r1.Refer(nullptr);
}

TEST(Reference, LeavingTheChainFromAnyPosition)
{
	// Three references; each position (first, middle, last) leaves in turn.
	for (int iLeave = 0; iLeave < 3; iLeave++)
	{
		CThing Thing;
		std::vector<std::unique_ptr<CDA_Reference>> Refs;
		for (int i = 0; i < 3; i++)
			Refs.push_back(std::make_unique<CDA_Reference>(&Thing));
		// The newest reference is the chain's first.
		EXPECT_EQ(Thing.m_pFirstRef, Refs[2].get());
		Refs[iLeave].reset();
		EXPECT_EQ(Thing.GetNumRefs(), 2) << "leaving " << iLeave;
		for (auto& pRef : Refs)
		{
			if (pRef)
			{
				EXPECT_EQ(pRef->Get(), &Thing);
			}
		}
		Thing.RemoveFromAllRefs();
		EXPECT_EQ(Thing.m_pFirstRef, nullptr);
		for (auto& pRef : Refs)
		{
			if (pRef)
			{
				EXPECT_EQ(pRef->Get(), nullptr);
			}
		}
	}
}

TEST(Reference, ReferMovesToAnotherChain)
{
	CThing a, b;
	CDA_Reference r1(&a), r2(&a);
	r1.Refer(&b);
	EXPECT_EQ(r1.Get(), &b);
	EXPECT_EQ(a.GetNumRefs(), 1);
	EXPECT_EQ(a.m_pFirstRef, &r2);
	EXPECT_EQ(b.GetNumRefs(), 1);
	// Referring to the same object again keeps one entry.
	r1.Refer(&b);
	EXPECT_EQ(b.GetNumRefs(), 1);
	// A copy is a reference of its own.
	CDA_Reference r3(r1);
	EXPECT_EQ(r3.Get(), &b);
	EXPECT_EQ(b.GetNumRefs(), 2);
	r2 = r3;
	EXPECT_EQ(a.GetNumRefs(), 0);
	EXPECT_EQ(b.GetNumRefs(), 3);
	b.RemoveFromAllRefs();
	EXPECT_EQ(r1.Get(), nullptr);
	EXPECT_EQ(r2.Get(), nullptr);
	EXPECT_EQ(r3.Get(), nullptr);
}

TEST(Reference, AutoDeleteReferenceDeletesItsObject)
{
	g_nReferablesDestroyed = 0;
	CDA_Reference Weak;
	{
		CDA_AutoDeleteReference Owner(new CThing(3));
		Weak.Refer(Owner.Get());
		EXPECT_EQ(g_nReferablesDestroyed, 0);
	}
	EXPECT_EQ(g_nReferablesDestroyed, 1);
	EXPECT_EQ(Weak.Get(), nullptr);

	// An owner whose object died first deletes nothing.
	CThing* pThing = new CThing(4);
	{
		TCDA_AutoDeleteReferenceType<CThing> Owner(pThing);
		EXPECT_EQ(Owner->m_Value, 4);
		delete pThing;
		EXPECT_EQ(Owner.Get(), nullptr);
	}
	EXPECT_EQ(g_nReferablesDestroyed, 2);

	// Two owners of one object: the second finds it gone.
	{
		CDA_AutoDeleteReference Second;
		{
			CDA_AutoDeleteReference First(new CThing(5));
			Second.Refer(First.Get());
		}
		EXPECT_EQ(Second.Get(), nullptr);
	}
	EXPECT_EQ(g_nReferablesDestroyed, 3);
}

TEST(Reference, MoveToLocReaimsTheChain)
{
	// The object's bytes moved from Old to New: the chain head came along, the
	// references still point at the old address.
	CThing Old, New;
	CDA_Reference r1(&Old), r2(&Old);
	New.m_pFirstRef = Old.m_pFirstRef;
	Old.m_pFirstRef = nullptr;
	New.MoveToLoc(&New);
	EXPECT_EQ(r1.Get(), &New);
	EXPECT_EQ(r2.Get(), &New);
	EXPECT_EQ(New.GetNumRefs(), 2);

	// Handing the chain to another object: its own references are cleared, this
	// object keeps none.
	CThing Other;
	CDA_Reference r3(&Other);
	New.MoveToLoc(&Other);
	EXPECT_EQ(New.m_pFirstRef, nullptr);
	EXPECT_EQ(r1.Get(), &Other);
	EXPECT_EQ(r2.Get(), &Other);
	EXPECT_EQ(r3.Get(), nullptr);
	EXPECT_EQ(Other.GetNumRefs(), 2);
	r1.Refer(nullptr);
	EXPECT_EQ(Other.GetNumRefs(), 1);

	// To null: the references are cleared.
	Other.MoveToLoc(nullptr);
	EXPECT_EQ(r2.Get(), nullptr);
	EXPECT_EQ(Other.m_pFirstRef, nullptr);
}

TEST(Reference, CopiedReferableStartsWithoutReferences)
{
	CThing a(1);
	CDA_Reference r(&a);
	CThing b(a);
	EXPECT_EQ(b.m_pFirstRef, nullptr);
	b = a;
	EXPECT_EQ(b.m_pFirstRef, nullptr);
	EXPECT_EQ(a.GetNumRefs(), 1);
}
