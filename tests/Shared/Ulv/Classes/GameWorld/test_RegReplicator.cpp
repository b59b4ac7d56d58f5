// Registry deltas: golden bytes of the packer, refusals of the unpacker, and random
// trees that come out of a pack and an unpack as they went in.
#include "WRegReplicator.h"

#include "LogCapture.h"
#include "TestSupport.h"

#include "MRTC_Misc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using NTestSupport::MessageOf;

namespace
{
std::vector<uint8> Pack(const CRegistry* _pReg, const CRegistry* _pMirror, int _Room = 4096)
{
	std::vector<uint8> l(size_t(_Room + 64), 0xCC);
	const int n = PackDeltaUpdate_r(_pReg, _pMirror, l.data(), 150, _Room, 0);
	EXPECT_LE(n, _Room);
	l.resize(size_t(n));
	return l;
}

spCRegistry Node(const char* _pName, const char* _pValue)
{
	spCRegistry spReg = new CRegistry_Dynamic;
	spReg->SetThisKey(_pName, _pValue);
	return spReg;
}

// Same names, types, values and children, recursively.
void ExpectEqualTrees(const CRegistry* _pA, const CRegistry* _pB, const std::string& _Path = "")
{
	ASSERT_EQ(_pA->GetType(), _pB->GetType()) << _Path;
	EXPECT_EQ(std::string(_pA->GetThisName().Str() ? _pA->GetThisName().Str() : ""),
		std::string(_pB->GetThisName().Str() ? _pB->GetThisName().Str() : "")) << _Path;
	if (_pA->GetType() == REGISTRY_TYPE_DATA)
	{
		TList_Vector<uint8> a = _pA->GetThisValued(), b = _pB->GetThisValued();
		EXPECT_EQ(std::vector<uint8>(a.GetBasePtr(), a.GetBasePtr() + a.Len()), std::vector<uint8>(b.GetBasePtr(), b.GetBasePtr() + b.Len()))
			<< _Path;
	}
	else if (_pA->GetType() == REGISTRY_TYPE_INT32)
		EXPECT_EQ(_pA->GetThisValuei(), _pB->GetThisValuei()) << _Path;
	else if (_pA->GetType() == REGISTRY_TYPE_FP32)
		EXPECT_EQ(_pA->GetThisValuef(), _pB->GetThisValuef()) << _Path;
	else
		EXPECT_EQ(_pA->GetThisValue().CompareNoCase(_pB->GetThisValue()) == 0 && _pA->GetThisValue().Compare(_pB->GetThisValue()) == 0, true)
			<< _Path;
	ASSERT_EQ(_pA->GetNumChildren(), _pB->GetNumChildren()) << _Path;
	for (int i = 0; i < _pA->GetNumChildren(); i++)
		ExpectEqualTrees(_pA->GetChild(i), _pB->GetChild(i), _Path + "/" + std::to_string(i));
}

TEST(RegistryDelta, GoldenBytes)
{
	spCRegistry spA = Node("KEY", "abcdefghij");
	EXPECT_TRUE(Pack(spA, spA->Duplicate()).empty());

	spCRegistry spB = Node("KEY", "abXdefghij");
	EXPECT_EQ(Pack(spB, spA), (std::vector<uint8>{0x02, 2, 1, 10, 'X'}));

	EXPECT_EQ(Pack(Node("KEY", "abc"), Node("KEY", "abcdef")), (std::vector<uint8>{0x02, 3, 0, 3}));

	spCRegistry spInt = new CRegistry_Dynamic;
	spInt->SetThisKeyi("KEY", 7);
	EXPECT_EQ(Pack(Node("KEY", "hi"), spInt), (std::vector<uint8>{0x02, 0, 2, 2, 'h', 'i'}));
	spCRegistry spInt2 = spInt->Duplicate();
	spInt2->SetThisKeyi(-2);
	EXPECT_EQ(Pack(spInt2, spInt), (std::vector<uint8>{0x22, 0xFE, 0xFF, 0xFF, 0xFF}));

	// A renamed node and a new child.
	spCRegistry spTree = Node("ROOT", "");
	spCRegistry spMirror = spTree->Duplicate();
	spTree->RenameThisKey("RooT");
	spTree->AddKey("A", "1");
	EXPECT_EQ(Pack(spTree, spMirror),
		(std::vector<uint8>{0x1 | 0x4 | 0x8, 1, 2, 4, 'o', 'o', 1, 1, 0, 0x1 | 0x2, 0, 1, 1, 'A', 0, 1, 1, '1'}));

	// Too little room: nothing.
	EXPECT_TRUE(Pack(spB, spA, REGDELTA_MINROOM).empty());
	EXPECT_FALSE(Pack(spB, spA, REGDELTA_MINROOM + 1).empty());
}

TEST(RegistryDelta, UnpackRefusesBadDeltasBeforeChangingAnything)
{
	spCRegistry spReg = Node("ROOT", "value");
	spReg->AddKey("A", "1");
	spReg->AddKey("B", "2");
	const spCRegistry spBefore = spReg->Duplicate();
	struct SCase
	{
		std::vector<uint8> m_Delta;
		std::string m_Message;
	};
	const SCase lCases[] = {
		{{0x08, 1, 2, 0x02, 0, 1, 1, 'x'}, "Invalid child-index: 2/2"},
		{{0x02 | 0x08, 0, 1, 1, 'v', 2, 0, 0x02, 0, 1, 1, 'x'}, "Corrupt registry delta."}, // the second entry is missing
		{{0x02, 3, 5, 4, 'a', 'b', 'c', 'd', 'e'}, "Corrupt registry delta."}, // start + count past total
		{{0x02, 0, 9, 9, 'a'}, "Corrupt registry delta."}, // count past the bytes
		{{0x02 | 0x50, 0, 0, 0}, "Unsupported registry data-type: 6"},
		{{}, "Corrupt registry delta."},
	};
	for (const SCase& Case : lCases)
	{
		EXPECT_EQ(MessageOf([&] { UnpackDeltaRegistry_r(spReg, Case.m_Delta.data(), int(Case.m_Delta.size()), 0); }), Case.m_Message);
		ExpectEqualTrees(spReg, spBefore);
		EXPECT_EQ(spReg->GetThisUserFlags(), 0);
	}
	// A delta deeper than 64 levels.
	std::vector<uint8> Deep;
	for (int i = 0; i < 70; i++)
		for (uint8 b : {uint8(0x4 | 0x8), uint8(1), uint8(1), uint8(0)})
			Deep.push_back(b);
	Deep.push_back(0);
	EXPECT_EQ(MessageOf([&] { UnpackDeltaRegistry_r(spReg, Deep.data(), int(Deep.size()), 0); }), "Corrupt registry delta.");
	ExpectEqualTrees(spReg, spBefore);
}

// A random tree of every value type, a few levels deep.
uint32 g_Seed = 12345;
uint32 Rand()
{
	g_Seed = g_Seed * 1103515245 + 12345;
	return (g_Seed >> 8) & 0xFFFF;
}

void Randomise(CRegistry* _pReg, int _Depth)
{
	static const char* s_lpNames[] = {"A", "B", "LONGERNAME", "", "X1"};
	const char* pName = s_lpNames[Rand() % 5];
	switch (Rand() % 5)
	{
	case 0: _pReg->SetThisKey(pName, std::string(Rand() % 40, char('a' + Rand() % 26)).c_str()); break;
	case 1:
	{
		std::u16string Wide(Rand() % 20, u'\x263A');
		_pReg->SetThisKey(pName, Wide.c_str());
		break;
	}
	case 2: _pReg->SetThisKeyi(pName, int32(Rand()) - 30000); break;
	case 3: _pReg->SetThisKeyf(pName, fp32(Rand()) / 7.0f); break;
	default:
	{
		std::vector<uint8> l(Rand() % 30);
		for (uint8& b : l)
			b = uint8(Rand());
		_pReg->SetThisKeyd(pName, l.data(), int(l.size()));
		break;
	}
	}
	const int nChildren = (_Depth < 3) ? int(Rand() % 4) : 0;
	_pReg->SetNumChildren(nChildren);
	for (int i = 0; i < nChildren; i++)
		Randomise(_pReg->GetChild(i), _Depth + 1);
}

TEST(RegistryDelta, RandomTreesComeOutAsTheyWentIn)
{
	for (int Round = 0; Round < 200; Round++)
	{
		spCRegistry spMirror = new CRegistry_Dynamic;
		Randomise(spMirror, 0);
		spCRegistry spTree = (Round % 3 == 0) ? spMirror->Duplicate() : spCRegistry(new CRegistry_Dynamic);
		Randomise(spTree, 0);
		spCRegistry spClient = spMirror->Duplicate();
		ExpectEqualTrees(spClient, spMirror, "copy " + std::to_string(Round));
		const std::vector<uint8> Delta = Pack(spTree, spMirror, 1 << 16);
		if (!Delta.empty())
		{
			EXPECT_EQ(UnpackDeltaRegistry_r(spClient, Delta.data(), int(Delta.size()), 0), int(Delta.size())) << Round;
		}
		ExpectEqualTrees(spClient, spTree, "round " + std::to_string(Round));
		if (HasFailure())
			break;
	}
}

TEST(RegistryDelta, WhatALengthByteCannotHoldStaysOutWithALogLine)
{
	NTestSupport::CLogCapture Log;
	spCRegistry spReg = Node("KEY", std::string(300, 'a').c_str());
	spCRegistry spMirror = Node("KEY", "short");
	EXPECT_TRUE(Pack(spReg, spMirror).empty());
	EXPECT_EQ(Log.Count("(::PackDeltaRegistry_r) The value of KEY holds 300 bytes"), 1);

	spCRegistry spMany = Node("MANY", "");
	spMany->SetNumChildren(300);
	for (int i = 0; i < 300; i++)
		spMany->GetChild(i)->SetThisKeyi("N", i);
	spCRegistry spClient = Node("MANY", "");
	const std::vector<uint8> Delta = Pack(spMany, spClient, 1 << 16);
	UnpackDeltaRegistry_r(spClient, Delta.data(), int(Delta.size()), 0);
	ASSERT_EQ(spClient->GetNumChildren(), 255);
	EXPECT_EQ(spClient->GetChild(254)->GetThisValuei(), 254);
	EXPECT_EQ(Log.Count("(::PackDeltaRegistry_r) MANY has 300 children"), 1);
}

TEST(RegistryDelta, EveryTruncationOfADeltaIsRefusedWithoutAChange)
{
	spCRegistry spMirror = Node("ROOT", "abc");
	spCRegistry spTree = Node("ROOT", "abXYZ");
	spTree->AddKey("CHILD", "value");
	spTree->FindChild("CHILD")->AddKeyi("DEEP", 5);
	const std::vector<uint8> Delta = Pack(spTree, spMirror);
	ASSERT_FALSE(Delta.empty());
	for (size_t Len = 0; Len < Delta.size(); Len++)
	{
		spCRegistry spClient = spMirror->Duplicate();
		EXPECT_NE(MessageOf([&] { UnpackDeltaRegistry_r(spClient, Delta.data(), int(Len), 0); }), "") << Len;
		ExpectEqualTrees(spClient, spMirror);
	}
}
} // namespace
