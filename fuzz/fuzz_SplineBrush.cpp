// Feeds the input to both readers of spline brushes: as a data file whose
// "SPLINEBRUSH" directory (or top level) CSplineBrush::Read takes, and as key lines
// ("name" "value" per line) that CSplineBrush::Parse takes. A refused input must raise
// a CCException and leave the brush as it was; an accepted brush is updated,
// tessellated and traced without crashing or hanging.
//
// Input: a data file (seed: a written brush) or key text (seed: written keys).
#include "MDA_KeyContainer.h"
#include "MDataFile.h"
#include "MFile.h"
#include "MRTC_Exception.h"
#include "Solids/CSplineBrush.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Two faces sharing an edge: what a refused input must leave unchanged.
TPtr<CSplineBrush> MakeBefore()
{
	TPtr<CSplineBrush> spB = new CSplineBrush;
	const CVec3Dfp32 lV[6] = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(64, 0, 0), CVec3Dfp32(128, 0, 0), CVec3Dfp32(128, 64, 0),
		CVec3Dfp32(64, 64, 0), CVec3Dfp32(0, 64, 0)};
	for (const CVec3Dfp32& v : lV)
		spB->m_lVertices.Add(v);
	const CVec3Dfp32 Up(0, 0, 16), Zero(0, 0, 0);
	spB->AddEdge(0, 1, Up);
	spB->AddEdge(1, 4, Up);
	spB->AddEdge(4, 5, Up);
	spB->AddEdge(5, 0, Zero);
	spB->AddEdge(1, 2, Up);
	spB->AddEdge(2, 3, Zero);
	spB->AddEdge(3, 4, Up);
	spB->AddFace(0, 1, 2, 3);
	spB->AddFace(4, 5, 6, 1 | SPLINEBRUSH_EDGE_REVERSED);
	spB->m_Flags = 5;
	spB->Update();
	return spB;
}

bool SameTopology(const CSplineBrush& _a, const CSplineBrush& _b)
{
	return _a.m_Flags == _b.m_Flags && _a.m_lVertices.Len() == _b.m_lVertices.Len() &&
		   _a.m_lEdges.Len() == _b.m_lEdges.Len() && _a.m_liEdges.Len() == _b.m_liEdges.Len() &&
		   _a.m_lFaces.Len() == _b.m_lFaces.Len() && _a.m_lBoundNodes.Len() == _b.m_lBoundNodes.Len();
}

// What a user of an accepted brush does with it.
void Use(CSplineBrush& _B)
{
	try
	{
		_B.Update(true);
	}
	catch (CCException&)
	{
		return; // more edges than the bound trees take
	}
	_B.SetTessLevel(1.0f);
	std::vector<CVec3Dfp32> lV(SPLINEBRUSH_TESS_CAPACITY);
	std::vector<CVec2Dfp32> lST(SPLINEBRUSH_TESS_CAPACITY);
	const int nFaces = (_B.m_lFaces.Len() < 64) ? _B.m_lFaces.Len() : 64;
	for (int f = 0; f < nFaces; f++)
	{
		int nS = 0, nT = 0;
		_B.Tesselate(f, int(lV.size()), lV.data(), lST.data(), int(lST.size()), nS, nT);
		if (nS * nT > int(lV.size()))
			abort();
	}
	const CVec3Dfp32 p0(-100, -50, 200), p1(300, 150, -200);
	int iFace = -1;
	CVec3Dfp32 Hit;
	_B.TraceLine(p0, p1, &iFace, &Hit);
	_B.TraceLineOneSided(p1, p0, &iFace, &Hit);
	_B.Phys_IntersectLine(p0, p1, -1, nullptr);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8* _pData, size_t _Size)
{
	if (_Size > (1 << 18))
		return 0;

	// The data-file form.
	{
		TPtr<CSplineBrush> spB = MakeBefore(), spRef = MakeBefore();
		bool bRead = false;
		try
		{
			CCFile File;
			File.Open("RAM:fuzz_splinebrush", FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
			if (_Size)
				File.Write(_pData, mint(_Size));
			File.Close();
			CDataFile DF;
			DF.Open("RAM:fuzz_splinebrush");
			if (DF.GetNext("SPLINEBRUSH"))
				DF.GetSubDir();
			else
			{
				DF.Close();
				DF.Open("RAM:fuzz_splinebrush");
			}
			spB->Read(&DF);
			bRead = true;
		}
		catch (CCException&)
		{
			if (!SameTopology(*spB, *spRef))
				abort();
		}
		if (bRead)
			Use(*spB);
	}

	// The key form: one "name" "value" pair per line.
	{
		CKeyContainer Keys;
		std::string Text(reinterpret_cast<const char*>(_pData), _Size);
		size_t Pos = 0;
		while (Pos < Text.size())
		{
			size_t End = Text.find('\n', Pos);
			if (End == std::string::npos)
				End = Text.size();
			Keys.AddScriptKey(Text.substr(Pos, End - Pos).c_str());
			Pos = End + 1;
		}
		TPtr<CSplineBrush> spB = MakeBefore(), spRef = MakeBefore();
		bool bParsed = false;
		try
		{
			spB->Parse(Keys);
			bParsed = true;
		}
		catch (CCException&)
		{
			if (!SameTopology(*spB, *spRef))
				abort();
		}
		if (bParsed)
			Use(*spB);
	}
	return 0;
}
