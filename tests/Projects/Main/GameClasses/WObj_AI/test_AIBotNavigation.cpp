// The navigation display of the bot controls: a cross for every navigation cell
// within 15 cells of the character's cell, coloured by the cell's flags.
#include "AIPathSupport.h"

#include <cmath>
#include <set>

using namespace NAITest;

namespace
{
class AIBotNavigationWorld : public AIPathWorld
{
};
} // namespace

TEST_F(AIBotNavigationWorld, EveryCellAroundTheCharacterIsMarkedByItsFlags)
{
	m_pChar->Place(At(10, 20), 0.0f);
	TVector3Int16 Own;
	m_spNav->GetGridPos(Own, m_pChar->m_LinkedPos.GetRow(3));
	ASSERT_GE(Own.x, 0);
	// The crosses expected: cells inside the grid within 15 cells, all but flags 1.
	std::set<std::tuple<int, int, int>> lExpected;
	for (int z = -15; z <= 15; z++)
		for (int y = -15; y <= 15; y++)
			for (int x = -15; x <= 15; x++)
			{
				const TVector3Int16 c(int16(Own.x + x), int16(Own.y + y), int16(Own.z + z));
				CVec3Dfp32 Pos;
				m_spNav->GetWorldPos(Pos, c);
				if (!IsNoPos(Pos) && m_spNav->GetCellValue(c.x, c.y, c.z) != 1)
					lExpected.insert({int(std::floor(Pos.x)), int(std::floor(Pos.y)), int(std::floor(Pos.z))});
			}
	ASSERT_FALSE(lExpected.empty());
	S()->m_lWires.clear();
	EXPECT_EQ(m_spAI->OnBotControl(nullptr, 0x80000, 0), 1);
	ASSERT_EQ(S()->m_lWires.size(), 3 * lExpected.size());
	// Three 8-unit lines through each cell's centre, one along each axis, one colour.
	std::set<std::tuple<int, int, int>> lDrawn;
	for (size_t i = 0; i < S()->m_lWires.size(); i += 3)
	{
		const CVec3Dfp32 Centre = (S()->m_lWires[i].m_From + S()->m_lWires[i].m_To) * 0.5f;
		for (size_t k = 0; k < 3; k++)
		{
			const auto& w = S()->m_lWires[i + k];
			CVec3Dfp32 d(0.0f, 0.0f, 0.0f);
			d[int(k)] = 4.0f;
			EXPECT_EQ(w.m_From, Centre - d);
			EXPECT_EQ(w.m_To, Centre + d);
			EXPECT_EQ(w.m_Color, S()->m_lWires[i].m_Color);
		}
		TVector3Int16 c;
		m_spNav->GetGridPos(c, Centre);
		EXPECT_EQ(S()->m_lWires[i].m_Color, CAI_Core::GetNavCellColor(m_spNav->GetCellValue(c.x, c.y, c.z)));
		lDrawn.insert({int(std::floor(Centre.x)), int(std::floor(Centre.y)), int(std::floor(Centre.z))});
	}
	EXPECT_EQ(lDrawn, lExpected);
	// Without navigation nothing is drawn.
	S()->m_pBlockNav = nullptr;
	Rebind();
	S()->m_lWires.clear();
	m_spAI->OnBotControl(nullptr, 0x80000, 0);
	EXPECT_TRUE(S()->m_lWires.empty());
}
