// The name generator: definition-file reader and name drawing.
#include "NameGen.h"
#include "MFile.h"
#include "MMisc.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <string>

namespace
{
// rand() times the single-precision value nearest 1/32767. The product is formed in
// double precision, where it stays below 1 for every value rand() gives; in single
// precision 32767 times that factor rounds up to exactly 1, which would index one
// past the end of a syllable list.
fp64 RandomFraction()
{
	return fp64(MRTC_Rand()) * fp64(3.0518509e-5f);
}

// A random index below _n (_n > 0).
int RandomIndex(int _n)
{
	int i = int(fp64(_n) * RandomFraction());
	return (i < _n) ? i : _n - 1;
}
} // namespace

void CNameGen::ReadDef(CStr _FileName)
{
	CCFile File;
	File.Open(_FileName, FILEMODE_READ);
	while (!File.EndOfFile())
	{
		CStr Line = File.Readln();
		Line.Trim();
		if (!Line.Len())
			continue;

		CStr Rest = Line;
		CStr First = Rest.GetStrSep(",");
		if (First == "GROUP")
		{
			int32 MinCount = Rest.GetStrSep(",").Val_int();
			int32 CountRange = Rest.GetStrSep(",").Val_int();
			if (MinCount < -MAXGROUPCOUNT || MinCount > MAXGROUPCOUNT || CountRange < -MAXGROUPCOUNT ||
				CountRange > MAXGROUPCOUNT)
				ThrowError("ReadDef",
					CStr("Syllable count out of range (GROUP,%d,%d); the minimum count and the range must lie "
						 "within -%d to %d. (%s)",
						MinCount, CountRange, int(MAXGROUPCOUNT), int(MAXGROUPCOUNT), _FileName.Str())
						.Str());

			TPtr<CSyllableGroup> spGroup = new CSyllableGroup;
			if (!spGroup)
				ThrowMemError("ReadDef");
			spGroup->m_MinCount = MinCount;
			spGroup->m_CountRange = CountRange;
			int nBefore = m_lGroups.Len();
			m_lGroups.Add(spGroup);
			if (m_lGroups.Len() != nBefore + 1)
				ThrowError("ReadDef", "Internal error.");
		}
		else
		{
			if (!m_lGroups.Len())
				ThrowError("ReadDef", "No [GROUP] entry.");
			Rest.Trim();
			int32 Limit = Rest.Len() ? Rest.GetStrSep(",").Val_int() : int32(CSyllable::NO_LIMIT);
			m_lGroups[m_lGroups.Len() - 1]->m_lSyllables.Add(CSyllable(First, Limit));
		}
	}
	File.Close();
}

// Draws _nNames names and hands each to _Emit as it is finished.
template <class TEmit>
static void DrawNames(CNameGen& _Gen, int32 _nNames, TEmit _Emit)
{
	int nGroups = _Gen.m_lGroups.Len();

	// Each group's count is drawn once for the whole call; caps only lower it later.
	TList_Vector<int32> lCounts;
	lCounts.SetLen(nGroups);
	int64 nSyllables = 0;
	for (int j = 0; j < nGroups; j++)
	{
		const CSyllableGroup& Group = *_Gen.m_lGroups[j];
		lCounts[j] = int32(fp64(Group.m_MinCount) + fp64(Group.m_CountRange) * RandomFraction());
		if (lCounts[j] > 0)
			nSyllables += lCounts[j];
	}
	if (nSyllables > CNameGen::MAXNAMESYLLABLES)
		throw CCException(&_Gen, "Generate", MRTC_LOCATION,
			CStr("Each name would take %d syllables; at most %d are allowed.", int(nSyllables),
				int(CNameGen::MAXNAMESYLLABLES))
				.Str());

	for (int32 iName = 0; iName < _nNames; iName++)
	{
		// Groups are drawn from the last to the first, so that each group's limits can
		// cap the count of the group before it.
		std::string Name;
		for (int j = nGroups - 1; j >= 0; j--)
		{
			const CSyllableGroup& Group = *_Gen.m_lGroups[j];
			std::string Part;
			int32 Cap = 99999999;
			for (int32 k = 0; k < lCounts[j]; k++)
			{
				const CSyllable& Syllable = Group.m_lSyllables[RandomIndex(Group.m_lSyllables.Len())];
				Part.append(Syllable.m_Text.Str(), size_t(Syllable.m_Text.Len()));
				if (Syllable.m_Limit < Cap)
					Cap = Syllable.m_Limit;
				if (Part.size() + Name.size() > size_t(CNameGen::MAXNAMELEN))
					throw CCException(&_Gen, "Generate", MRTC_LOCATION,
						CStr("A name grew past %d characters; the syllables are too long.", int(CNameGen::MAXNAMELEN))
							.Str());
			}
			if (j > 0 && Cap < lCounts[j - 1])
				lCounts[j - 1] = Cap;
			if (!Part.empty())
				Name.insert(0, Part);
		}
		CStr Result;
		Result.Capture(Name.c_str(), int(Name.size()));
		_Emit(Result);
	}
}

TList_Vector<CStr> CNameGen::GenerateNames(int32 _nNames)
{
	TList_Vector<CStr> lNames;
	DrawNames(*this, _nNames, [&](const CStr& _Name) { lNames.Add(_Name); });
	return lNames;
}

void CNameGen::Generate(int32 _nNames)
{
	LogToSystemLog(CStr('-', 67));
	DrawNames(*this, _nNames, [](const CStr& _Name) { LogToSystemLog(_Name); });
}
