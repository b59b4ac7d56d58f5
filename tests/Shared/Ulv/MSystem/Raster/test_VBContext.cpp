// The vertex-buffer ID space "SYSTEM.VBCONTEXT" and the containers that register with
// it: IDs, container slots, lookups through the containers, the render contexts that
// hear of changed buffers, and the container base's registration.
#include "Raster/MXR_VBContext.h"
#include "Raster/MRC_VertexBuffer.h"
#include "LogCapture.h"
#include "TestRenderContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace NTestSupport;

namespace
{
// A container of _nLocal buffers, each with an ID of its own; the key "LOCAL<i>" names
// local buffer i. Get fills in the local index as the vertex count.
class CTestContainer : public CXR_VBContainer
{
public:
	std::vector<int> m_lIDs;
	int m_nGet = 0;
	int m_nRelease = 0;
	int m_nNotify = 0;

	explicit CTestContainer(int _nLocal = 0)
	{
		for (int i = 0; i < _nLocal; i++)
			m_lIDs.push_back(m_pVBContext->AllocID(m_iVBClass, i));
	}
	int GetNumLocal() override { return int(m_lIDs.size()); }
	int GetID(int _iLocal) override { return m_lIDs[_iLocal]; }
	int FindLocal(const char* _pKey) override
	{
		for (int i = 0; i < GetNumLocal(); i++)
			if (std::string(_pKey) == "LOCAL" + std::to_string(i))
				return i;
		return -1;
	}
	bool Get(int _iLocal, CRC_VertexBuffer* _pVB, int, CBox3Dfp32*) override
	{
		m_nGet++;
		_pVB->m_nV = uint16(_iLocal);
		return true;
	}
	void Release(int) override { m_nRelease++; }
	void VBC_Notify() override { m_nNotify++; }
};

// The default operations of the base.
class CBareContainer : public CXR_VBContainer
{
public:
	int GetNumLocal() override { return 0; }
	int GetID(int) override { return 0; }
	bool Get(int, CRC_VertexBuffer*, int, CBox3Dfp32*) override { return false; }
};
} // namespace

TEST(VBContext, IDsStartAtOneAndTheLowestFreeComesBack)
{
	TPtr<CXR_VBContext> spVBC = new CXR_VBContext;
	spVBC->Create(8192);
	EXPECT_EQ(spVBC->GetMaxIDs(), 8192);
	EXPECT_EQ(spVBC->AllocID(3, 17), 1);
	EXPECT_EQ(spVBC->GetVBIDInfo(1).GetContainer(), 3);
	EXPECT_EQ(spVBC->VB_GetFlags(1), CXR_VBIDFLAGS_ALLOCATED);
	EXPECT_EQ(spVBC->VB_GetLocal(1), 17);
	spVBC->VB_SetFlags(1, 0xB);
	EXPECT_EQ(spVBC->VB_GetFlags(1), 0xB);
	EXPECT_EQ(spVBC->GetVBIDInfo(1).GetContainer(), 3);
	spVBC->FreeID(1);
	EXPECT_EQ(spVBC->GetVBIDInfo(1).m_ClassWord, 0);
	EXPECT_EQ(spVBC->AllocID(0, 0), 1);

	// The reserved ID and IDs beyond the capacity are ignored.
	spVBC->FreeID(0);
	spVBC->FreeID(8192);
	spVBC->FreeID(-3);
	EXPECT_EQ(spVBC->AllocID(0, 0), 2);

	EXPECT_EQ(MessageOf([&] { spVBC->Create(8200); }), "Capacity must be 32X.");
	EXPECT_EQ(spVBC->GetMaxIDs(), 8192); // the failed Create changed nothing
	spVBC->Create(32);
	for (int i = 1; i < 32; i++)
		ASSERT_EQ(spVBC->AllocID(0, i), i);
	EXPECT_EQ(RaisedAt([&] { spVBC->AllocID(0, 0); }), std::make_pair(std::string("Out of VBIDs."), std::string("AllocID")));
}

TEST(VBContext, FlagsBeyondTheTableAreLoggedAndAnswerZero)
{
	CLogCapture Log;
	TPtr<CXR_VBContext> spVBC = new CXR_VBContext;
	spVBC->Create(64);
	EXPECT_EQ(spVBC->VB_GetFlags(64), 0);
	EXPECT_TRUE(Log.Has("FNISS!!  64, 64"));
	EXPECT_NE(MessageOf([&] { spVBC->IsValidID(64); }), "");
}

TEST(VBContext, ContainersAreFoundThroughTheirIDs)
{
	CRenderEnv Env(256, 256);
	CXR_VBContext& VBC = *Env.m_spVBC;
	auto spA = std::make_unique<CTestContainer>(2);
	auto spB = std::make_unique<CTestContainer>(3);
	EXPECT_EQ(spA->GetVBClass(), 0);
	EXPECT_EQ(spB->GetVBClass(), 1);
	const int IDB2 = spB->m_lIDs[2];

	EXPECT_TRUE(VBC.IsValidID(IDB2));
	EXPECT_EQ(VBC.VB_GetContainer(IDB2), spB.get());
	EXPECT_EQ(VBC.VB_GetName(IDB2).Str(), std::string("VBClass 1, Local 2"));
	EXPECT_EQ(VBC.VB_Find("LOCAL2"), IDB2);
	EXPECT_EQ(VBC.VB_Find("LOCAL1"), spA->m_lIDs[1]); // the first container in index order
	EXPECT_EQ(VBC.VB_Find("NONE"), 0);
	CRC_VertexBuffer VB;
	EXPECT_TRUE(VBC.VB_Get(IDB2, &VB, 0, nullptr));
	EXPECT_EQ(VB.m_nV, 2);
	VBC.VB_Release(IDB2);
	EXPECT_EQ(spB->m_nRelease, 1);
	VBC.NotifyContainers();
	EXPECT_EQ(spA->m_nNotify + spB->m_nNotify, 2);

	// A local index equal to the count is not valid, nor is an ID of a removed container.
	const int IDBeyond = VBC.AllocID(spA->GetVBClass(), 2);
	EXPECT_FALSE(VBC.IsValidID(IDBeyond));
	spB->VBC_Remove();
	EXPECT_FALSE(VBC.IsValidID(IDB2));
	EXPECT_EQ(VBC.VB_GetContainer(IDB2), nullptr);
	EXPECT_EQ(RaisedAt([&] { VBC.VB_Get(IDB2, &VB, 0, nullptr); }),
		std::make_pair(std::string(CStr("Invalid VBID (ID %d, iVBC 1, iL 2)", IDB2).Str()), std::string("VB_Get")));
	EXPECT_EQ(RaisedAt([&] { VBC.VB_Release(IDB2); }),
		std::make_pair(std::string(CStr("Invalid VBID (ID %d, iVBC 1, iL 2)", IDB2).Str()), std::string("VB_Release")));
	EXPECT_EQ(RaisedAt([&] { VBC.VB_GetName(IDB2); }),
		std::make_pair(std::string(CStr("Invalid ID %d", IDB2).Str()), std::string("VB_GetName")));
	{
		CLogCapture Log;
		EXPECT_NE(MessageOf([&] { VBC.VB_Get(-1, &VB, 0, nullptr); }), "");
	}

	// The removed container's destructor leaves the context alone: the slot it had
	// now belongs to another container.
	auto spC = std::make_unique<CTestContainer>(0);
	EXPECT_EQ(spC->GetVBClass(), 1);
	spB.reset();
	EXPECT_EQ(VBC.VB_GetContainer(IDB2), spC.get());
}

TEST(VBContext, ContainerRegistrationIsCheckedBothWays)
{
	{
		CRenderEnv Env(256, -1);
		EXPECT_EQ(RaisedAt([] { CBareContainer Bare; }).second, "CXR_VBContainer::-");
	}
	CRenderEnv Env(256, 64);
	CBareContainer Bare;
	EXPECT_EQ(Bare.GetVBContext(), Env.m_spVBC.Get());
	EXPECT_EQ(Bare.FindLocal("X"), -1);
	EXPECT_EQ(Bare.GetName(4).Str(), std::string("VBClass 0, Local 4"));
	EXPECT_EQ(RaisedAt([&] { Bare.VBC_Add(); }),
		std::make_pair(std::string("Already added."), std::string("CXR_VBContainer::VBC_Add")));
	Bare.VBC_Remove();
	EXPECT_EQ(Bare.GetVBClass(), -1);
	EXPECT_EQ(RaisedAt([&] { Bare.VBC_Remove(); }),
		std::make_pair(std::string("Already removed."), std::string("CXR_VBContainer::VBC_Remove")));
	EXPECT_EQ(Bare.VBC_Add(), 0);
}

TEST(VBContext, SlotsGrowPastTwoThousandButNotPastTwelveBits)
{
	CRenderEnv Env(256, 64);
	CLogCapture Log;
	std::vector<std::unique_ptr<CBareContainer>> lspVBC;
	for (int i = 0; i < 2048; i++)
		lspVBC.push_back(std::make_unique<CBareContainer>());
	EXPECT_EQ(Log.Count("(CXR_VBContext::AddVBContainer)"), 0);
	lspVBC.push_back(std::make_unique<CBareContainer>());
	EXPECT_EQ(lspVBC.back()->GetVBClass(), 2048);
	EXPECT_EQ(Env.Written("(CXR_VBContext::AddVBContainer) Out of VBContainers, resize needed."), 1);
	EXPECT_TRUE(Log.Has("(CXR_VBContext::AddVBContainer) Out of VBContainers, resize needed."));
	while (lspVBC.size() < 4096)
		lspVBC.push_back(std::make_unique<CBareContainer>());
	EXPECT_EQ(lspVBC.back()->GetVBClass(), 4095);
	const std::string Message = MessageOf([] { CBareContainer Beyond; });
	EXPECT_NE(Message.find("Out of VBContainers"), std::string::npos) << Message;
	EXPECT_EQ(Env.m_spVBC->GetNumVBC(), 4096);
	// A freed slot is taken again before the list grows.
	lspVBC[7].reset();
	EXPECT_EQ(CBareContainer().GetVBClass(), 7);
}

TEST(VBContext, RenderContextsHearOfChangedBuffers)
{
	CRenderEnv Env(256, 64);
	CXR_VBContext& VBC = *Env.m_spVBC;
	TPtr<CRecordingRC> spRC1 = new CRecordingRC, spRC2 = new CRecordingRC;
	spRC1->Create(nullptr, nullptr);
	spRC2->Create(nullptr, nullptr);
	EXPECT_EQ(VBC.AddRenderContext(spRC1), 0);
	EXPECT_EQ(VBC.AddRenderContext(spRC2), 1);
	for (CRecordingRC* pRC : {spRC1.Get(), spRC2.Get()})
		for (int ID : {5, 6})
			pRC->VB_GetVBIDInfo()[ID].m_Fresh = CRC_VBIDINFO_UPTODATE | CRC_VBIDINFO_PRECACHED;

	VBC.VB_MakeDirty(5);
	VBC.VB_MakeDirty(64); // no entry: ignored
	for (CRecordingRC* pRC : {spRC1.Get(), spRC2.Get()})
	{
		EXPECT_EQ(pRC->VB_GetVBIDInfo()[5].m_Fresh, CRC_VBIDINFO_PRECACHED);
		EXPECT_EQ(pRC->VB_GetVBIDInfo()[6].m_Fresh, CRC_VBIDINFO_UPTODATE | CRC_VBIDINFO_PRECACHED);
	}
	// Freeing an ID makes it dirty too.
	VBC.AllocID(0, 0); // 1
	spRC2->VB_GetVBIDInfo()[1].m_Fresh = CRC_VBIDINFO_UPTODATE;
	VBC.FreeID(1);
	EXPECT_EQ(spRC2->VB_GetVBIDInfo()[1].m_Fresh, 0);

	VBC.RemoveRenderContext(0);
	EXPECT_EQ(VBC.AddRenderContext(spRC2), 0);
	EXPECT_EQ(VBC.GetNumRC(), 2);
}
