// DXT block coder: surface checks, tile walk, the colour search for one tile and the
// block decoder. See MDXTCoder.h for the contracts.
#include "Raster/MDXTCoder.h"

#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
// Channel order everywhere in the encoder: red, green, blue with 5, 6 and 5 bits.
const int s_lChannelBits[3] = {5, 6, 5};

// Colours closer than this in every channel (unweighted, 0..1) make a uniform tile.
const double UNIFORM_TOLERANCE = 0.00048828125; // 2^-11

// Bit replication of a b-bit channel value to 8 bits.
inline int Expand(int _v, int _Bits)
{
	// Copies the top bits into the freed low bits so that the full range is reached. With 5 bits,
	// 17 becomes 136 | 4 = 140 and 31 becomes 255. The second shift needs _Bits to be at least 4.
	return (_v << (8 - _Bits)) | (_v >> (2 * _Bits - 8));
}

// Uniform-block table: for each channel and 8-bit value, the endpoint pair (p, q) of the
// closest endpoints that give that value exactly as placement 0 (P), 1 ((P + Q) / 2) or
// 2 ((P + 2Q + 1) / 3) of the palette.
struct CUniformEntry
{
	// False means that no endpoint pair produces this value at this placement; P and Q are then
	// meaningless. They are stored as 5- or 6-bit values, not expanded.
	bool m_bValid;
	uint8 m_P;
	uint8 m_Q;
};

struct CUniformTable
{
	CUniformEntry m_lEntries[3][256][3];

	CUniformTable()
	{
		// Zeroing makes every entry invalid, which the search below relies on.
		memset(m_lEntries, 0, sizeof(m_lEntries));
		for (int Ch = 0; Ch < 3; Ch++)
		{
			const int Bits = s_lChannelBits[Ch];
			const int Shift = 8 - Bits;
			// Running from high to low with a strict comparison means that, among pairs with equal
			// gaps, the one with the higher p stays.
			for (int p = (1 << Bits) - 1; p >= 0; p--)
				for (int q = (1 << Bits) - 1; q >= 0; q--)
				{
					const int P = Expand(p, Bits);
					const int Q = Expand(q, Bits);
					// The roundings must match those in DecodeColorPalette; otherwise "exactly"
					// would no longer hold for decoded blocks.
					const int lValues[3] = {P, (P + Q) / 2, (P + 2 * Q + 1) / 3};
					for (int Pl = 0; Pl < 3; Pl++)
					{
						CUniformEntry& e = m_lEntries[Ch][lValues[Pl]][Pl];
						// A narrow gap keeps the interpolated colour close to the target even in a
						// decoder that rounds differently. For placement 0 the search ends with q
						// equal to p, because Q does not affect that value and the gap can shrink
						// to 0.
						if (!e.m_bValid || std::abs(Q - P) < std::abs((int(e.m_Q) << Shift) - (int(e.m_P) << Shift)))
						{
							e.m_bValid = true;
							e.m_P = uint8(p);
							e.m_Q = uint8(q);
						}
					}
				}
		}
	}
};

// Built once, on first use; constant afterwards (thread-safe static initialisation).
const CUniformTable& UniformTable()
{
	static const CUniformTable s_Table;
	return s_Table;
}

// Two quantised endpoints (5:6:5 channel values), the palette index of every distinct
// colour and the weighted squared error of that choice.
struct CQuantized
{
	// Endpoints are stored as 5:6:5 channel values, while the indices here belong to distinct
	// colours; SetResult spreads them over the gathered ones.
	int m_lEndpoint0[3];
	int m_lEndpoint1[3];
	uint8 m_lIndices[16];
	double m_Error;
	int m_Mode; // 3 or 4 palette colours
};

// Result of a cluster fit: centred endpoints, error, highest level used, next axis.
struct CClusterFit
{
	// E0 is the colour at level 0 and E1 the colour at the highest level in use. The error leaves
	// out the tile's constant total variance, so it is negative and can be compared only between
	// fits of the same tile.
	double m_lE0[3];
	double m_lE1[3];
	double m_Error;
	int m_HighestLevel;
	double m_lAxis[3];
};

// Running sums of a partition: T1 = sum of count x level, V = T2 - T1 squared,
// S = sum of level x centred sum.
struct CPartitionSums
{
	// The counts sum to 1, so T1 is the mean level and V the variance of the levels.
	double m_T1;
	double m_V;
	double m_lS[3];
};

// The working set of one tile's colour search. It lives on the caller's stack, so
// encodings on different threads do not meet.
class CColorSearch
{
public:
	// Input: N gathered colours (unweighted 0..1) and the channel weights.
	int m_nColors = 0;
	double m_lColors[16][3];
	double m_lWeights[3];
	// 4 allows both palette types; another value restricts the search to three colours.
	int m_AllowedMode = 4;

	// Derived.
	double m_lWeighted[16][3];
	// Weighted colours with the mean subtracted, so the fits can treat the mean as zero.
	double m_lCentred[16][3];
	double m_lMean[3];
	int m_nDistinct = 0;
	double m_lDistinct[16][3];   // weighted, not centred
	double m_lCounts[16];        // fractions of N, summing to 1
	double m_lCentredSums[16][3]; // centred sums divided by N
	int m_lDistinctOf[16];       // distinct colour of every gathered colour

	// Ordering history: a ring of 16 rows.
	int m_lHistory[16][16];
	// Rows below the current one belong to this lap of the ring. Rows above it hold orderings only
	// once m_bWrapped is set.
	int m_CurrentRow = 0;
	bool m_bWrapped = false;

	// Output.
	int m_Mode = 4;
	int m_lEndpoint0[3];
	int m_lEndpoint1[3];
	uint8 m_lIndices[16]; // per gathered colour

	// Needs m_nColors in 1..16, that many colours, the weights and the allowed mode. The remaining
	// members are rebuilt for the tile, so one object can serve many tiles in turn.
	void EncodeColorBlock();

private:
	void FitUniformColor();
	void PrincipalAxis(double* _pAxis) const;
	void FarthestPairAxis(double* _pAxis) const;
	void SortAlongAxis(const double* _pAxis, int* _pOrder, bool _bTieHigh) const;
	bool SameOrdering(const int* _pA, const int* _pB) const;
	bool MatchesHistory() const;
	bool AdvanceOrdering(const double* _pAxis);
	template <class TVisit>
	void EnumeratePartitions(const int* _pOrder, TVisit&& _Visit) const;
	void PartitionSums(const int* _pOrder, int _a, int _b, int _c, CPartitionSums& _Sums) const;
	int FinalBoundaries(int _a, int& _b, int _c) const;
	CClusterFit ClusterFit(const int* _pOrder) const;
	CClusterFit ClusterFitClamped(const int* _pOrder) const;
	CQuantized QuantizeEndpoints(const double* _pE0, const double* _pE1, int _Mode) const;
	void RefineEndpoints(const double* _pE0, const double* _pE1, int _Levels);
	void SetResult(const CQuantized& _Q);
};

// Takes the cheapest route that fits the tile: one colour goes to the uniform table, two go
// straight in as endpoints, and three or more are ordered along an axis, split into runs and
// fitted with a line. Fit and ordering alternate, as each fit supplies the axis for the next
// ordering. RefineEndpoints then quantises the result.
void CColorSearch::EncodeColorBlock()
{
	const int N = m_nColors;

	// Weighted colours.
	for (int i = 0; i < N; i++)
		for (int Ch = 0; Ch < 3; Ch++)
			m_lWeighted[i][Ch] = m_lWeights[Ch] * m_lColors[i][Ch];

	// Colours are compared with the first one alone, before weighting, and that first colour then
	// stands for the whole tile. A tile with a single pixel is always uniform.
	bool bUniform = true;
	for (int i = 1; i < N && bUniform; i++)
		for (int Ch = 0; Ch < 3; Ch++)
			if (!(std::fabs(m_lColors[i][Ch] - m_lColors[0][Ch]) < UNIFORM_TOLERANCE))
			{
				bUniform = false;
				break;
			}
	if (bUniform)
	{
		FitUniformColor();
		return;
	}

	// Mean and centred values.
	for (int Ch = 0; Ch < 3; Ch++)
	{
		double Sum = 0.0;
		for (int i = 0; i < N; i++)
			Sum += m_lWeighted[i][Ch];
		m_lMean[Ch] = Sum / N;
	}
	for (int i = 0; i < N; i++)
		for (int Ch = 0; Ch < 3; Ch++)
			m_lCentred[i][Ch] = m_lWeighted[i][Ch] - m_lMean[Ch];

	// Distinct colours with their multiplicities and centred sums.
	m_nDistinct = 0;
	// Exact comparison works because equal pixel bits go through the same arithmetic and give
	// identical doubles.
	for (int i = 0; i < N; i++)
	{
		int j = 0;
		for (; j < m_nDistinct; j++)
			if (m_lDistinct[j][0] == m_lWeighted[i][0] && m_lDistinct[j][1] == m_lWeighted[i][1] &&
				m_lDistinct[j][2] == m_lWeighted[i][2])
				break;
		if (j == m_nDistinct)
		{
			for (int Ch = 0; Ch < 3; Ch++)
			{
				m_lDistinct[j][Ch] = m_lWeighted[i][Ch];
				m_lCentredSums[j][Ch] = 0.0;
			}
			m_lCounts[j] = 0.0;
			m_nDistinct++;
		}
		m_lCounts[j] += 1.0;
		for (int Ch = 0; Ch < 3; Ch++)
			m_lCentredSums[j][Ch] += m_lCentred[i][Ch];
		m_lDistinctOf[i] = j;
	}
	for (int j = 0; j < m_nDistinct; j++)
	{
		// Counts become shares: 12 pixels of one colour and 4 of another give 0.75 and 0.25. The
		// formulas for V depend on the shares summing to 1.
		m_lCounts[j] /= N;
		for (int Ch = 0; Ch < 3; Ch++)
			m_lCentredSums[j][Ch] /= N;
	}

	// Colours that differ only in channels of weight 0 are one colour to the search.
	if (m_nDistinct == 1)
	{
		FitUniformColor();
		return;
	}

	if (m_nDistinct == 2)
	{
		// Distinct colours are not centred, so no mean has to be added back on this path.
		RefineEndpoints(m_lDistinct[0], m_lDistinct[1], 2);
		return;
	}

	// Two starts (principal axis, farthest pair), each iterating cluster fits until the
	// ordering along the fit's axis repeats.
	double lAxis[3];
	PrincipalAxis(lAxis);
	SortAlongAxis(lAxis, m_lHistory[0], false);
	m_CurrentRow = 0;
	m_bWrapped = false;

	CClusterFit lFits[2];
	int lFinalOrder[2][16];
	int LastFitStart = 0;
	// The second start keeps the history of the first, so it stops as soon as it reaches an
	// ordering that has already been tried.
	for (int s = 0; s < 2; s++)
	{
		for (int Counter = 16; Counter >= 0; Counter--)
		{
			// The second start begins with an axis instead of a fit. If that ordering is already
			// known, the loop ends with lFits[1] unset, and LastFitStart stays 0 to keep it from
			// being read.
			if (s == 1 && Counter == 16)
				FarthestPairAxis(lAxis);
			else
			{
				lFits[s] = ClusterFit(m_lHistory[m_CurrentRow]);
				memcpy(lAxis, lFits[s].m_lAxis, sizeof(lAxis));
				LastFitStart = s;
			}
			if (AdvanceOrdering(lAxis))
				break;
		}
		// This is the ordering made from the last fit's axis, not the one that fit was computed
		// on. It seeds the refit inside the box.
		memcpy(lFinalOrder[s], m_lHistory[m_CurrentRow], sizeof(lFinalOrder[s]));
	}

	// The lower error wins, and on a tie the second start is kept. The errors are compared only if
	// the second start produced a fit.
	int Chosen = LastFitStart;
	if (Chosen == 1 && !(lFits[0].m_Error >= lFits[1].m_Error))
		Chosen = 0;
	CClusterFit& Fit = lFits[Chosen];

	// Endpoints outside the box of valid colours: refit within the box.
	bool bOutside = false;
	for (int Ch = 0; Ch < 3; Ch++)
	{
		// Valid weighted colours run from 0 to the weight, here shifted by the mean. Weight 1 and
		// mean 0.25 give -0.25..0.75.
		const double Lo = -m_lMean[Ch];
		const double Hi = m_lWeights[Ch] - m_lMean[Ch];
		if (Fit.m_lE0[Ch] < Lo || Fit.m_lE0[Ch] > Hi || Fit.m_lE1[Ch] < Lo || Fit.m_lE1[Ch] > Hi)
			bOutside = true;
	}
	if (bOutside)
	{
		// The history restarts from the chosen ordering, since orderings seen by the free fit say
		// nothing about repeats of the clamped one.
		memcpy(m_lHistory[0], lFinalOrder[Chosen], sizeof(m_lHistory[0]));
		m_CurrentRow = 0;
		m_bWrapped = false;
		for (int Counter = 8; Counter >= 0; Counter--)
		{
			// Each pass overwrites the fit, so the last one is used, not the one with the lowest
			// error. At most nine passes run.
			Fit = ClusterFitClamped(m_lHistory[m_CurrentRow]);
			if (AdvanceOrdering(Fit.m_lAxis))
				break;
		}
	}

	double lE0[3], lE1[3];
	for (int Ch = 0; Ch < 3; Ch++)
	{
		// Adding the mean undoes the centring, because quantising works on absolute weighted
		// colours.
		lE0[Ch] = Fit.m_lE0[Ch] + m_lMean[Ch];
		lE1[Ch] = Fit.m_lE1[Ch] + m_lMean[Ch];
	}
	// The highest level counts from 0, so adding 1 gives the number of levels: 2, 3 or 4.
	RefineEndpoints(lE0, lE1, Fit.m_HighestLevel + 1);
}

// Finds, for each placement and channel, the reachable value nearest to the colour, then takes the
// placement with the smallest summed error. No palette search is needed, since the table already
// holds the endpoints for each reachable value.
void CColorSearch::FitUniformColor()
{
	const CUniformTable& Table = UniformTable();
	// The one-third placement exists only in four-colour palettes.
	const int nPlacements = (m_AllowedMode == 4) ? 3 : 2;
	double lTotals[3] = {0.0, 0.0, 0.0};
	int lChosen[3][3]; // [placement][channel] 8-bit value
	for (int Pl = 0; Pl < nPlacements; Pl++)
		for (int Ch = 0; Ch < 3; Ch++)
		{
			const CUniformEntry* pEntries = &Table.m_lEntries[Ch][0][0];
			auto Valid = [&](int _v) { return pEntries[_v * 3 + Pl].m_bValid; };
			const double w = m_lWeights[Ch];
			const double y = m_lWeighted[0][Ch];
			// Brings the colour back to the 0..255 scale. A channel of weight 0 has lost its
			// value, so 0 is used and the division is avoided.
			const double v = (w == 0.0) ? 0.0 : 255.0 * y / w;
			double tf = std::floor(v + 0.5);
			const int t = (tf < 0.0) ? 0 : (tf > 255.0) ? 255 : int(tf);

			// Upper becomes the nearest reachable value at or above the colour, Lower the nearest
			// at or below it. Both walks end on a valid entry, because equal endpoints reach 0 and
			// 255 at every placement. For 5 bits, placement 0 and a colour of 100 they give 107
			// and 99, and 99 wins.
			int Upper;
			if (Valid(t) && v <= t)
				Upper = t;
			else
			{
				Upper = (t + 1 > 255) ? 255 : t + 1;
				while (Upper < 255 && !Valid(Upper))
					Upper++;
			}
			int Lower;
			if (Valid(t) && v >= t)
				Lower = t;
			else
			{
				Lower = (t - 1 < 0) ? 0 : t - 1;
				while (Lower > 0 && !Valid(Lower))
					Lower--;
			}
			// Both distances carry the same factor of 255, which does not change the comparison
			// and saves a division.
			const double dU = Upper * w - 255.0 * y;
			const double dL = Lower * w - 255.0 * y;
			const double ErrU = m_nColors * dU * dU;
			const double ErrL = m_nColors * dL * dL;
			bool bUpper;
			if (ErrU < ErrL)
				bUpper = true;
			else if (ErrL < ErrU)
				bUpper = false;
			else
				bUpper = (t & 1) != 0;
			lChosen[Pl][Ch] = bUpper ? Upper : Lower;
			lTotals[Pl] += bUpper ? ErrU : ErrL;
		}

	// One index selects the palette entry for all three channels, so the placement has to be
	// chosen on the summed error. On a tie the lower placement wins.
	int Placement;
	if (m_AllowedMode == 4)
	{
		if (lTotals[0] > lTotals[1])
			Placement = (lTotals[1] > lTotals[2]) ? 2 : 1;
		else
			Placement = (lTotals[0] > lTotals[2]) ? 2 : 0;
	}
	else
		Placement = (lTotals[0] > lTotals[1]) ? 1 : 0;

	for (int Ch = 0; Ch < 3; Ch++)
	{
		const CUniformEntry& e = Table.m_lEntries[Ch][lChosen[Placement][Ch]][Placement];
		m_lEndpoint0[Ch] = e.m_P;
		m_lEndpoint1[Ch] = e.m_Q;
	}
	// Index 1 is Q, which equals P for placement 0; index 2 is the midpoint of three colours;
	// index 3 is the entry one third from Q in a palette of four. The mode below has to match.
	for (int i = 0; i < m_nColors; i++)
		m_lIndices[i] = uint8(Placement + 1);
	m_Mode = (Placement == 1) ? 3 : (Placement == 2) ? 4 : m_AllowedMode;
}

// Finds the direction in which the centred colours spread most. The colours must not all be equal,
// or the trace is 0; the caller ensures this by coming here only with three or more distinct
// colours.
void CColorSearch::PrincipalAxis(double* _pAxis) const
{
	// Symmetric 3x3 matrix as xx, xy, xz, yy, yz, zz.
	double m[6] = {0, 0, 0, 0, 0, 0};
	for (int i = 0; i < m_nColors; i++)
	{
		const double* z = m_lCentred[i];
		m[0] += z[0] * z[0];
		m[1] += z[0] * z[1];
		m[2] += z[0] * z[2];
		m[3] += z[1] * z[1];
		m[4] += z[1] * z[2];
		m[5] += z[2] * z[2];
	}
	// Power iteration by repeated squaring, rescaled so the numbers stay in range.
	for (int Round = 0; Round < 3; Round++)
	{
		const double Trace = m[0] + m[3] + m[5];
		// With the trace at 3.5, the largest eigenvalue lies between about 1.17 and 3.5, so the
		// following squarings let it neither vanish nor overflow.
		const double Scale = 3.5 / Trace;
		for (double& e : m)
			e *= Scale;
		// Four squarings raise the matrix to the 16th power, and three rounds to the 4096th, after
		// which the largest eigenvalue's direction dominates. The old entries are copied first
		// because each new one needs several of them.
		for (int k = 0; k < 4; k++)
		{
			const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5];
			m[0] = a * a + b * b + c * c;
			m[1] = a * b + b * d + c * e;
			m[2] = a * c + b * e + c * f;
			m[3] = b * b + d * d + e * e;
			m[4] = b * c + d * e + e * f;
			m[5] = c * c + e * e + f * f;
		}
	}
	const double lCol[3][3] = {{m[0], m[1], m[2]}, {m[1], m[3], m[4]}, {m[2], m[4], m[5]}};
	// The matrix is now nearly a multiple of the axis times itself, so every column points along
	// the axis. The column with the largest diagonal is taken, since another could be close to
	// zero.
	int j = (m[0] > m[3]) ? 0 : 1;
	if (!(m[5] < lCol[j][j]))
		j = 2;
	// The result is not a unit vector; its length does not matter because the projections are only
	// compared with each other.
	const double Norm = std::sqrt(lCol[j][j]);
	for (int Ch = 0; Ch < 3; Ch++)
		_pAxis[Ch] = lCol[j][Ch] / Norm;
}

// Compares all pairs and keeps the first of equally distant ones. At least two distinct colours
// are needed, otherwise the length is 0.
void CColorSearch::FarthestPairAxis(double* _pAxis) const
{
	double Best = -1.0;
	int BestI = 0, BestJ = 0;
	for (int i = 0; i < m_nDistinct; i++)
		for (int j = i; j < m_nDistinct; j++)
		{
			double d = 0.0;
			for (int Ch = 0; Ch < 3; Ch++)
			{
				const double e = m_lDistinct[i][Ch] - m_lDistinct[j][Ch];
				d += e * e;
			}
			if (d > Best)
			{
				Best = d;
				BestI = i;
				BestJ = j;
			}
		}
	const double Len = std::sqrt(Best);
	for (int Ch = 0; Ch < 3; Ch++)
		_pAxis[Ch] = (m_lDistinct[BestI][Ch] - m_lDistinct[BestJ][Ch]) / Len;
}

// A selection sort, which is enough for at most 16 entries. When colours 2 and 5 project to the
// same value, 2 comes first normally and 5 comes first with _bTieHigh.
void CColorSearch::SortAlongAxis(const double* _pAxis, int* _pOrder, bool _bTieHigh) const
{
	double lProj[16];
	bool lbUsed[16];
	for (int j = 0; j < m_nDistinct; j++)
	{
		lProj[j] = m_lDistinct[j][0] * _pAxis[0] + m_lDistinct[j][1] * _pAxis[1] + m_lDistinct[j][2] * _pAxis[2];
		lbUsed[j] = false;
	}
	for (int k = 0; k < m_nDistinct; k++)
	{
		int Best = -1;
		for (int j = 0; j < m_nDistinct; j++)
		{
			if (lbUsed[j])
				continue;
			if (Best < 0 || lProj[j] < lProj[Best] || (_bTieHigh && lProj[j] == lProj[Best]))
				Best = j;
		}
		lbUsed[Best] = true;
		_pOrder[k] = Best;
	}
}

// A reversed ordering counts as the same, because it only swaps the roles of the two endpoints.
bool CColorSearch::SameOrdering(const int* _pA, const int* _pB) const
{
	const int n = m_nDistinct;
	bool bSame = true, bReversed = true;
	for (int k = 0; k < n; k++)
	{
		if (_pA[k] != _pB[k])
			bSame = false;
		if (_pA[k] != _pB[n - 1 - k])
			bReversed = false;
	}
	return bSame || bReversed;
}

// Compares the current row with the rows written before it. Rows above the current one are skipped
// until the ring has wrapped, as they have not been filled for this tile.
bool CColorSearch::MatchesHistory() const
{
	const int* pCur = m_lHistory[m_CurrentRow];
	for (int r = 0; r < m_CurrentRow; r++)
		if (SameOrdering(pCur, m_lHistory[r]))
			return true;
	if (m_bWrapped)
		for (int r = m_CurrentRow + 1; r < 16; r++)
			if (SameOrdering(pCur, m_lHistory[r]))
				return true;
	return false;
}

// Moves to the next history row and sorts along the axis into it. Returns true when the
// ordering repeats an earlier one also with ties broken the other way (the iteration
// has reached a cycle).
bool CColorSearch::AdvanceOrdering(const double* _pAxis)
{
	// After 16 rows the oldest ordering is overwritten, so a longer cycle goes unnoticed and the
	// loop counters in EncodeColorBlock end the iteration.
	m_CurrentRow = (m_CurrentRow + 1) % 16;
	if (m_CurrentRow == 0)
		m_bWrapped = true;
	SortAlongAxis(_pAxis, m_lHistory[m_CurrentRow], false);
	if (!MatchesHistory())
		return false;
	// Rewrites the same row with ties broken the other way. If that ordering is new, it stays in
	// the row and the iteration continues with it.
	SortAlongAxis(_pAxis, m_lHistory[m_CurrentRow], true);
	return MatchesHistory();
}

// Visits every partition of the ordering into up to four runs on levels 0..3 with
// boundaries 1 <= a <= b <= c <= n (c = n when only three colours are allowed), in the
// order a, b, c from n downward; the sums are updated as one colour at a time moves up
// one level. The first partition visited puts everything on level 0.
template <class TVisit>
void CColorSearch::EnumeratePartitions(const int* _pOrder, TVisit&& _Visit) const
{
	const int n = m_nDistinct;
	auto MoveUp = [&](CPartitionSums& _s, int _j, int _Level) {
		const double c = m_lCounts[_j];
		// Moving a share c from level L to L + 1 adds c(2L + 1) to T2 and 2·T1·c + c² to T1
		// squared; V changes by the difference. T1 must still hold its old value here, so it is
		// updated afterwards. A share of 0.25 leaving level 0 first gives V = 0.25 × 0.75 =
		// 0.1875.
		_s.m_V += c * (2 * _Level + 1 - 2 * _s.m_T1 - c);
		_s.m_T1 += c;
		for (int Ch = 0; Ch < 3; Ch++)
			_s.m_lS[Ch] += m_lCentredSums[_j][Ch];
	};
	CPartitionSums Sa = {0.0, 0.0, {0.0, 0.0, 0.0}};
	int iPartition = 0;
	for (int a = n; a >= 1; a--)
	{
		if (a < n)
			MoveUp(Sa, _pOrder[a], 0);
		// The inner loops work on copies, so each new boundary starts from the sums of the loop
		// outside it and no step has to be undone. With 16 colours this visits 816 partitions.
		CPartitionSums Sb = Sa;
		for (int b = n; b >= a; b--)
		{
			if (b < n)
				MoveUp(Sb, _pOrder[b], 1);
			CPartitionSums Sc = Sb;
			const int cLow = (m_AllowedMode == 4) ? b : n;
			for (int c = n; c >= cLow; c--)
			{
				if (c < n)
					MoveUp(Sc, _pOrder[c], 2);
				_Visit(a, b, c, Sc, iPartition++);
			}
		}
	}
}

// Computes the sums from scratch for given boundaries. ClusterFit needs this because
// FinalBoundaries may have moved a boundary after the enumeration, which makes the running sums
// stale.
void CColorSearch::PartitionSums(const int* _pOrder, int _a, int _b, int _c, CPartitionSums& _Sums) const
{
	double T1 = 0.0, T2 = 0.0;
	double S[3] = {0.0, 0.0, 0.0};
	for (int k = 0; k < m_nDistinct; k++)
	{
		const int j = _pOrder[k];
		const int t = (k < _a) ? 0 : (k < _b) ? 1 : (k < _c) ? 2 : 3;
		T1 += m_lCounts[j] * t;
		T2 += m_lCounts[j] * t * t;
		for (int Ch = 0; Ch < 3; Ch++)
			S[Ch] += t * m_lCentredSums[j][Ch];
	}
	_Sums.m_T1 = T1;
	_Sums.m_V = T2 - T1 * T1;
	memcpy(_Sums.m_lS, S, sizeof(S));
}

// Applies the two-cluster rule to the kept boundaries (a single inner boundary puts the
// two runs on levels 0 and 2) and returns the highest level the fit reports.
int CColorSearch::FinalBoundaries(int _a, int& _b, int _c) const
{
	const int n = m_nDistinct;
	// Counts the borders between non-empty runs; exactly one means that the ordering falls into
	// two clusters.
	const int nUnequal = int(_a != _b) + int(_b != _c) + int(_c != n);
	if (nUnequal == 1)
	{
		// Moves a second run from level 1 to level 2. If it already sits on level 3, the
		// boundaries stay as they are; 1 is returned either way, so RefineEndpoints treats the
		// tile as two-level.
		_b = _a;
		return 1;
	}
	return int(_a != n) + int(_b != n) + int(_c != n);
}

// Fits a line through the colours as a function of their level, for each partition, and keeps the
// best. Least squares gives the slope S / V and lowers the error by |S|² / V, so the highest score
// is the lowest error.
CClusterFit CColorSearch::ClusterFit(const int* _pOrder) const
{
	double BestScore = 0.0;
	int BestA = m_nDistinct, BestB = m_nDistinct, BestC = m_nDistinct;
	EnumeratePartitions(_pOrder, [&](int _a, int _b, int _c, const CPartitionSums& _s, int _iPartition) {
		// The first partition has V = 0 and would divide by zero. Later ones have colours on at
		// least two levels, so V is positive.
		if (_iPartition == 0)
			return; // all on level 0: only seeds the comparison
		const double S2 = _s.m_lS[0] * _s.m_lS[0] + _s.m_lS[1] * _s.m_lS[1] + _s.m_lS[2] * _s.m_lS[2];
		const double Score = S2 / _s.m_V;
		// The second partition seeds the comparison; from then on a tie goes to the later one.
		if (_iPartition == 1 || Score >= BestScore)
		{
			BestScore = Score;
			BestA = _a;
			BestB = _b;
			BestC = _c;
		}
	});

	CClusterFit Fit;
	int b = BestB;
	Fit.m_HighestLevel = FinalBoundaries(BestA, b, BestC);
	// Boundaries never decrease, so counting those below n gives the highest level that holds a
	// colour.
	const int K = int(BestA != m_nDistinct) + int(b != m_nDistinct) + int(BestC != m_nDistinct);
	CPartitionSums Sums;
	PartitionSums(_pOrder, BestA, b, BestC, Sums);
	double S2 = 0.0;
	for (int Ch = 0; Ch < 3; Ch++)
	{
		// D is the colour change per level. For one channel with 0.2 and 0.6 in equal shares on
		// levels 0 and 2, the mean is 0.4, T1 = 1, V = 1 and S = 0.2. E0 becomes -0.2 and E1 0.2,
		// which are the two colours once the mean is added.
		const double D = Sums.m_lS[Ch] / Sums.m_V;
		Fit.m_lE0[Ch] = -Sums.m_T1 * D;
		Fit.m_lE1[Ch] = (K - Sums.m_T1) * D;
		// The slope direction becomes the axis for the next ordering.
		Fit.m_lAxis[Ch] = Sums.m_lS[Ch];
		S2 += Sums.m_lS[Ch] * Sums.m_lS[Ch];
	}
	Fit.m_Error = -S2 / Sums.m_V;
	return Fit;
}

// Like ClusterFit, but both endpoints are held inside the box of valid colours, and a partition is
// judged by its error after clamping. A partition that fits well only with impossible endpoints
// can therefore lose.
CClusterFit CColorSearch::ClusterFitClamped(const int* _pOrder) const
{
	const int n = m_nDistinct;
	double BestScore = 0.0;
	int BestA = n, BestB = n, BestC = n;
	double lBestA2[3] = {0, 0, 0}, lBestB1[3] = {0, 0, 0}, lBestS[3] = {0, 0, 0};
	EnumeratePartitions(_pOrder, [&](int _a, int _b, int _c, const CPartitionSums& _s, int _iPartition) {
		if (_iPartition == 0)
			return; // all on level 0: only seeds the comparison
		const int K = (_c < n) ? 3 : (_b < n) ? 2 : 1;
		const double T1 = _s.m_T1, V = _s.m_V;
		// Lc, D0 and E are the coefficients of the error as a quadratic in the two endpoint
		// shifts. They say how far one endpoint should follow when the other has been clamped.
		const double Lc = V - T1 * (K - T1);
		const double D0 = T1 * T1 + V;
		const double E = (K - T1) * (K - T1) + V;
		double Total = 0.0;
		double lA2[3], lB1[3];
		for (int Ch = 0; Ch < 3; Ch++)
		{
			const double Lo = -m_lMean[Ch];
			const double Hi = m_lWeights[Ch] - m_lMean[Ch];
			auto Clamp = [&](double _v) { return (_v < Lo) ? Lo : (_v > Hi) ? Hi : _v; };
			const double S = _s.m_lS[Ch];
			const double aStar = -T1 * S / V;
			const double bStar = (K - T1) * S / V;
			// E0 is clamped first, E1 is then moved to its best place for that E0 and clamped, and
			// finally E0 is adjusted to the new E1. If neither endpoint leaves the box, the free
			// optimum comes out unchanged.
			const double a1 = Clamp(aStar);
			const double b1 = Clamp(bStar + (a1 - aStar) * Lc / D0);
			const double a2 = Clamp(aStar + (b1 - bStar) * Lc / E);
			const double da = a2 - aStar, db = b1 - bStar;
			const double q = T1 * db + (K - T1) * da;
			// The first term is the extra error caused by moving the endpoints by da and db; the
			// second is the gain of the free fit. Without clamping the extra is 0 and the total
			// equals the error ClusterFit reports.
			Total += (V * (da - db) * (da - db) + q * q) / double(K * K) - S * S / V;
			lA2[Ch] = a2;
			lB1[Ch] = b1;
		}
		if (_iPartition == 1 || Total <= BestScore)
		{
			BestScore = Total;
			BestA = _a;
			BestB = _b;
			BestC = _c;
			for (int Ch = 0; Ch < 3; Ch++)
			{
				lBestA2[Ch] = lA2[Ch];
				lBestB1[Ch] = lB1[Ch];
				lBestS[Ch] = _s.m_lS[Ch];
			}
		}
	});

	CClusterFit Fit;
	int b = BestB;
	// Only the returned level matters here; the endpoints come from the boundaries as they were
	// enumerated, so the changed b is not used.
	Fit.m_HighestLevel = FinalBoundaries(BestA, b, BestC);
	Fit.m_Error = BestScore;
	for (int Ch = 0; Ch < 3; Ch++)
	{
		Fit.m_lE0[Ch] = lBestA2[Ch];
		Fit.m_lE1[Ch] = lBestB1[Ch];
		// The axis is taken from the unclamped sums, so clamping does not bend the next ordering.
		Fit.m_lAxis[Ch] = lBestS[Ch];
	}
	return Fit;
}

// Tries the nearest representable value on either side for both endpoints in all three channels,
// 64 combinations in all, and measures each against the real palette with its rounding. Rounding
// each endpoint to its nearest value alone could miss a better pair.
CQuantized CColorSearch::QuantizeEndpoints(const double* _pE0, const double* _pE1, int _Mode) const
{
	// Per channel: the low and high 8-bit (expanded) candidates of each endpoint.
	int lCand[3][2][2]; // [channel][endpoint][low, high]
	for (int Ch = 0; Ch < 3; Ch++)
	{
		const int Bits = s_lChannelBits[Ch];
		const int Step = 1 << (8 - Bits);
		const double w = m_lWeights[Ch];
		for (int e = 0; e < 2; e++)
		{
			const double E = e ? _pE1[Ch] : _pE0[Ch];
			const double v = (w == 0.0) ? 0.0 : 255.0 * E / w;
			double fd = std::floor(v);
			fd = (fd < 0.0) ? 0.0 : (fd > 255.0) ? 255.0 : fd;
			// Rounds down to a multiple of the step, but the expanded value may still lie above
			// the target. For 5 bits and 97, f = 96 expands to 99, so the next line steps back to
			// 88; the candidates are 90 and 99. For 100 they are 99 and 107.
			int f = int(fd) & ~(Step - 1);
			if (Expand(f >> (8 - Bits), Bits) > v && f - Step >= 0)
				f -= Step;
			lCand[Ch][e][0] = Expand(f >> (8 - Bits), Bits);
			// At the top of the range there is no higher value, so both candidates are the same.
			lCand[Ch][e][1] = (f + Step >= 256) ? lCand[Ch][e][0] : Expand((f + Step) >> (8 - Bits), Bits);
		}
	}

	CQuantized Best;
	Best.m_Error = 0.0;
	Best.m_Mode = _Mode;
	int lBestLevels[3][2] = {{0, 0}, {0, 0}, {0, 0}};
	for (int Combo = 0; Combo < 64; Combo++)
	{
		// Palette in weighted space.
		double lPalette[4][3];
		int lLevels[3][2];
		for (int Ch = 0; Ch < 3; Ch++)
		{
			// Two bits of the combination belong to each channel: the upper one picks the
			// candidate of endpoint 0, the lower one that of endpoint 1.
			const int Choice = (Combo >> (2 * Ch)) & 3;
			const int P = lCand[Ch][0][Choice >> 1];
			const int Q = lCand[Ch][1][Choice & 1];
			lLevels[Ch][0] = P;
			lLevels[Ch][1] = Q;
			int lPal[4];
			lPal[0] = P;
			lPal[1] = Q;
			if (_Mode == 3)
				lPal[2] = (P + Q) / 2;
			else
			{
				// The same rounding as in DecodeColorPalette, so the error is measured on the
				// colours the decoder will produce.
				lPal[2] = (2 * P + Q + 1) / 3;
				lPal[3] = (P + 2 * Q + 1) / 3;
			}
			for (int i = 0; i < _Mode; i++)
				lPalette[i][Ch] = lPal[i] * m_lWeights[Ch] / 255.0;
		}
		double Total = 0.0;
		for (int j = 0; j < m_nDistinct; j++)
		{
			double Min = 0.0;
			for (int i = 0; i < _Mode; i++)
			{
				double d = 0.0;
				for (int Ch = 0; Ch < 3; Ch++)
				{
					const double e = m_lDistinct[j][Ch] - lPalette[i][Ch];
					d += e * e;
				}
				d *= m_lCounts[j];
				if (i == 0 || d < Min)
					Min = d;
			}
			Total += Min;
		}
		// The strict comparison keeps the earliest of equally good combinations.
		if (Combo == 0 || Total < Best.m_Error)
		{
			Best.m_Error = Total;
			memcpy(lBestLevels, lLevels, sizeof(lBestLevels));
		}
	}

	// The winning palette is built again because the loop above recorded levels and error but no
	// indices.
	double lPalette[4][3];
	for (int Ch = 0; Ch < 3; Ch++)
	{
		const int Bits = s_lChannelBits[Ch];
		const int P = lBestLevels[Ch][0];
		const int Q = lBestLevels[Ch][1];
		// The top bits of an expanded value are the original value: 107 >> 3 gives 13 again.
		Best.m_lEndpoint0[Ch] = P >> (8 - Bits);
		Best.m_lEndpoint1[Ch] = Q >> (8 - Bits);
		int lPal[4] = {P, Q, 0, 0};
		if (_Mode == 3)
			lPal[2] = (P + Q) / 2;
		else
		{
			lPal[2] = (2 * P + Q + 1) / 3;
			lPal[3] = (P + 2 * Q + 1) / 3;
		}
		for (int i = 0; i < _Mode; i++)
			lPalette[i][Ch] = lPal[i] * m_lWeights[Ch] / 255.0;
	}
	for (int j = 0; j < m_nDistinct; j++)
	{
		double Min = 0.0;
		int iMin = 0;
		for (int i = 0; i < _Mode; i++)
		{
			double d = 0.0;
			for (int Ch = 0; Ch < 3; Ch++)
			{
				const double e = m_lDistinct[j][Ch] - lPalette[i][Ch];
				d += e * e;
			}
			d *= m_lCounts[j];
			if (i == 0 || d < Min)
			{
				Min = d;
				iMin = i;
			}
		}
		Best.m_lIndices[j] = uint8(iMin);
	}
	return Best;
}

// Starts from the fitted pair and, for two or three levels, also tries pairs stretched so that the
// same colours land on other palette entries. The quantised endpoints then differ, which can bring
// the palette closer to the colours. The fitted pair stays on a tie.
void CColorSearch::RefineEndpoints(const double* _pE0, const double* _pE1, int _Levels)
{
	CQuantized Best = QuantizeEndpoints(_pE0, _pE1, (_Levels == 4) ? 4 : 3);

	// Candidate pairs as coefficients: endpoint = x E0 + (1 - x) E1 style mixes, given as
	// (k00, k01, k10, k11) with new E0 = k00 E0 + k01 E1, new E1 = k10 E0 + k11 E1.
	struct CVariant
	{
		int m_Mode;
		double m_k[4];
	};
	// Each row puts the two colours on a different pair of entries. With E0 = 0.4 and E1 = 0.6 the
	// first row gives endpoints 0.2 and 0.6, whose midpoint is 0.4 again. A stretched endpoint may
	// leave the valid range; QuantizeEndpoints limits it.
	static const CVariant s_lTwoLevel[] = {
		{3, {2, -1, 0, 1}},
		{3, {1, 0, -1, 2}},
		{4, {1, 0, 0, 1}},
		{4, {1, 0, -2, 3}},
		{4, {3, -2, 0, 1}},
		{4, {2, -1, -1, 2}},
		{4, {1.5, -0.5, 0, 1}},
		{4, {1, 0, -0.5, 1.5}},
	};
	// Three evenly spaced colours move onto three neighbouring entries of a four-colour palette,
	// with one endpoint stretched beyond them.
	static const CVariant s_lThreeLevel[] = {
		{4, {1.5, -0.5, 0, 1}},
		{4, {1, 0, -0.5, 1.5}},
	};
	const CVariant* pVariants = nullptr;
	int nVariants = 0;
	if (_Levels == 2)
	{
		pVariants = s_lTwoLevel;
		nVariants = sizeof(s_lTwoLevel) / sizeof(s_lTwoLevel[0]);
	}
	else if (_Levels == 3)
	{
		pVariants = s_lThreeLevel;
		nVariants = sizeof(s_lThreeLevel) / sizeof(s_lThreeLevel[0]);
	}
	for (int v = 0; v < nVariants; v++)
	{
		const CVariant& Var = pVariants[v];
		if (Var.m_Mode == 4 && m_AllowedMode != 4)
			continue;
		double lE0[3], lE1[3];
		for (int Ch = 0; Ch < 3; Ch++)
		{
			lE0[Ch] = Var.m_k[0] * _pE0[Ch] + Var.m_k[1] * _pE1[Ch];
			lE1[Ch] = Var.m_k[2] * _pE0[Ch] + Var.m_k[3] * _pE1[Ch];
		}
		CQuantized Q = QuantizeEndpoints(lE0, lE1, Var.m_Mode);
		if (Q.m_Error < Best.m_Error)
			Best = Q;
	}
	SetResult(Best);
}

void CColorSearch::SetResult(const CQuantized& _Q)
{
	m_Mode = _Q.m_Mode;
	for (int Ch = 0; Ch < 3; Ch++)
	{
		m_lEndpoint0[Ch] = _Q.m_lEndpoint0[Ch];
		m_lEndpoint1[Ch] = _Q.m_lEndpoint1[Ch];
	}
	// Equal gathered colours share one distinct colour and so receive the same index.
	for (int i = 0; i < m_nColors; i++)
		m_lIndices[i] = _Q.m_lIndices[m_lDistinctOf[i]];
}

// ---------------------------------------------------------------------------------
// Surface checks and the tile walk
// ---------------------------------------------------------------------------------

[[noreturn]] __attribute__((format(printf, 2, 3))) void Fail(const char* _pFunction, const char* _pFormat, ...)
{
	// A longer message is cut to fit the buffer, including its terminating zero.
	char Msg[256];
	va_list Args;
	va_start(Args, _pFormat);
	vsnprintf(Msg, sizeof(Msg), _pFormat, Args);
	va_end(Args);
	throw CCException(nullptr, _pFunction, MRTC_LOCATION, Msg, 0);
}

typedef unsigned long long ull;

uint64 TileCount(const CDXT_SurfaceDesc& _Desc)
{
	// Partial tiles count as whole ones: 5 x 4 pixels need 2 tiles. Widening to 64 bits before
	// adding 3 keeps sizes near the 32-bit limit from wrapping.
	return ((uint64(_Desc.m_Width) + 3) / 4) * ((uint64(_Desc.m_Height) + 3) / 4);
}

// Alpha handling of an option word: 0 (none) or 1 (explicit 4-bit); others refused.
int AlphaMode(const char* _pFunction, uint32 _Options)
{
	const uint32 Mode = (_Options & DXT_OPTION_ALPHAMASK) >> 8;
	if (Mode > 1)
		Fail(_pFunction, "Unsupported DXT option word %.8X (alpha handling must be 0 or 1)", unsigned(_Options));
	return int(Mode);
}

// Assembles the pixel byte by byte with the lowest byte first, so neither alignment nor the host's
// byte order matters. _nBytes must be 1..4.
inline uint32 ReadPixel(const uint8* _p, int _nBytes)
{
	uint32 v = 0;
	for (int i = 0; i < _nBytes; i++)
		v |= uint32(_p[i]) << (8 * i);
	return v;
}

struct CChannelMask
{
	uint32 m_Mask;
	int m_Shift;
	double m_Max; // mask shifted down
};

CChannelMask MakeChannel(uint32 _Mask)
{
	CChannelMask c;
	c.m_Mask = _Mask;
	// __builtin_ctz is undefined for 0, hence the test. A mask of 0x07E0 gives shift 5 and maximum
	// 63.
	c.m_Shift = _Mask ? __builtin_ctz(_Mask) : 0;
	c.m_Max = double(_Mask >> c.m_Shift);
	return c;
}

inline double ChannelValue(uint32 _Pixel, const CChannelMask& _c)
{
	// Divides by the channel maximum, so the mask must not be 0. DXT_Encode refuses zero colour
	// masks for this reason.
	return double((_Pixel & _c.m_Mask) >> _c.m_Shift) / _c.m_Max;
}

// Writes one tile's colour block (8 bytes) from the search result. _lPosition gives for
// each of the 16 positions its gathered colour or -1 outside the image.
void WriteColorBlock(uint8* _pBlock, const CColorSearch& _Search, const int* _lPosition)
{
	// Packs 5:6:5 bits with red on top: 2048 is 2^11 and 32 is 2^5.
	uint32 c0 = uint32(_Search.m_lEndpoint0[0] * 2048 + _Search.m_lEndpoint0[1] * 32 + _Search.m_lEndpoint0[2]);
	uint32 c1 = uint32(_Search.m_lEndpoint1[0] * 2048 + _Search.m_lEndpoint1[1] * 32 + _Search.m_lEndpoint1[2]);
	int Mode = _Search.m_Mode;
	uint8 lIndices[16];
	for (int i = 0; i < _Search.m_nColors; i++)
		lIndices[i] = _Search.m_lIndices[i];

	// With equal endpoints the whole palette is one colour, so index 0 is enough. Raising c1 by
	// one gives the order a three-colour block needs. For c0 = 0xFFFF, c1 wraps to 0; the swap
	// below then exchanges the endpoints and turns the indices into 1, which still selects the
	// original colour.
	if (c0 == c1)
	{
		c1 = (c0 + 1) & 0xFFFF;
		for (int i = 0; i < _Search.m_nColors; i++)
			lIndices[i] = 0;
		Mode = 3;
	}
	// Four-colour blocks need c0 > c1, three-colour blocks c0 < c1.
	if ((c1 < c0) == (Mode == 3))
	{
		const uint32 t = c0;
		c0 = c1;
		c1 = t;
		// Swapping the endpoints renumbers the palette. In four-colour blocks 0 and 1 trade
		// places, and so do 2 and 3; in three-colour blocks the midpoint keeps index 2.
		for (int i = 0; i < _Search.m_nColors; i++)
		{
			if (Mode == 4)
				lIndices[i] ^= 1;
			else if (lIndices[i] < 2)
				lIndices[i] ^= 1;
		}
	}
	uint32 Word = 0;
	// Starting at position 15 leaves position 0 in the lowest two bits, where DXT_Decode expects
	// it. Positions outside the image get index 3, and the decoder never writes those pixels.
	for (int k = 15; k >= 0; k--)
	{
		Word <<= 2;
		Word += (_lPosition[k] < 0) ? 3 : lIndices[_lPosition[k]];
	}
	MRTC_StoreLE16(_pBlock, c0);
	MRTC_StoreLE16(_pBlock + 2, c1);
	MRTC_StoreLE32(_pBlock + 4, Word);
}

void DecodeColorPalette(uint32 _c0, uint32 _c1, uint32* _pPalette)
{
	int lRGB[4][3];
	const uint32 lC[2] = {_c0, _c1};
	for (int e = 0; e < 2; e++)
	{
		lRGB[e][0] = Expand(int((lC[e] >> 11) & 31), 5);
		lRGB[e][1] = Expand(int((lC[e] >> 5) & 63), 6);
		lRGB[e][2] = Expand(int(lC[e] & 31), 5);
	}
	for (int Ch = 0; Ch < 3; Ch++)
	{
		// The order of the packed endpoints is the block's only mode marker, which is why
		// WriteColorBlock takes care to arrange it.
		if (_c1 < _c0)
		{
			lRGB[2][Ch] = (2 * lRGB[0][Ch] + lRGB[1][Ch] + 1) / 3;
			lRGB[3][Ch] = (lRGB[0][Ch] + 2 * lRGB[1][Ch] + 1) / 3;
		}
		else
			lRGB[2][Ch] = (lRGB[0][Ch] + lRGB[1][Ch]) / 2;
	}
	// A three-colour block leaves the fourth entry free; it decodes as magenta.
	if (!(_c1 < _c0))
	{
		lRGB[3][0] = 255;
		lRGB[3][1] = 0;
		lRGB[3][2] = 255;
	}
	for (int i = 0; i < 4; i++)
		_pPalette[i] = (uint32(lRGB[i][0]) << 16) | (uint32(lRGB[i][1]) << 8) | uint32(lRGB[i][2]);
}
} // namespace

uint32 DXT_GetCompressedSize(const CDXT_SurfaceDesc& _Src, uint32 _Options)
{
	// The tile count alone may pass 2^60: compare before multiplying.
	const uint64 BlockBytes = (_Options & DXT_OPTION_ALPHAMASK) ? 16 : 8;
	// 5 x 5 pixels make 4 tiles, so 32 bytes without alpha blocks and 64 with them.
	const uint64 Tiles = TileCount(_Src);
	const uint64 Bytes = Tiles * BlockBytes;
	// The first test guards the product: if the multiplication wrapped, the tile count is already
	// beyond the limit and the surface is refused.
	if (Tiles > DXT_MAX_SURFACE_BYTES / BlockBytes || Bytes > DXT_MAX_SURFACE_BYTES)
		Fail("DXT_GetCompressedSize", "Surface of %u x %u pixels is too large for DXT compression", unsigned(_Src.m_Width),
			unsigned(_Src.m_Height));
	return uint32(Bytes);
}

uint32 DXT_GetDecompressedSize(const CDXT_SurfaceDesc& _Src)
{
	const uint64 Bytes = uint64(_Src.m_Width) * uint64(_Src.m_Height) * 4;
	if (Bytes > DXT_MAX_SURFACE_BYTES)
		Fail("DXT_GetDecompressedSize", "Surface of %u x %u pixels is too large to decompress", unsigned(_Src.m_Width),
			unsigned(_Src.m_Height));
	return uint32(Bytes);
}

// Runs all its checks before the first write, so a refused call leaves the destination memory and
// _Dst untouched. Failures are thrown and the return value is always 0. A surface with no pixels
// yields a description and no blocks.
int DXT_Encode(const CDXT_SurfaceDesc& _Src, size_t _SrcBytes, CDXT_SurfaceDesc& _Dst, void* _pDstMem, size_t _DstBytes,
	uint32 _Options, fp32 _WeightRed, fp32 _WeightGreen, fp32 _WeightBlue)
{
	static const char* s_pFunc = "DXT_Encode";
	const int Alpha = AlphaMode(s_pFunc, _Options);
	const uint32 OutBytes = DXT_GetCompressedSize(_Src, _Options);
	const uint32 Width = _Src.m_Width, Height = _Src.m_Height;
	const CDXT_PixelFormat& Pf = _Src.m_PixelFormat;

	// Check the source description and both memory areas before touching anything.
	if (Pf.m_BitCount < 1 || Pf.m_BitCount > 32)
		Fail(s_pFunc, "Source pixel bit count %u is not 1..32", unsigned(Pf.m_BitCount));
	// Rounds up to whole bytes, so 15-bit pixels are read as 2 bytes.
	const int nBytes = int((Pf.m_BitCount + 7) / 8);
	if (!Pf.m_RedMask || !Pf.m_GreenMask || !Pf.m_BlueMask)
		Fail(s_pFunc, "Source pixel format needs non-zero red, green and blue masks");
	if (Alpha && !Pf.m_AlphaMask)
		Fail(s_pFunc, "Explicit alpha (DXT3) needs a source alpha mask");
	// Mask bits beyond the declared bit count are refused, because the source does not define them
	// as part of the pixel.
	const uint64 PixelMask = (Pf.m_BitCount >= 32) ? 0xFFFFFFFFull : ((1ull << Pf.m_BitCount) - 1);
	if ((Pf.m_RedMask | Pf.m_GreenMask | Pf.m_BlueMask | (Alpha ? Pf.m_AlphaMask : 0)) & ~PixelMask)
		Fail(s_pFunc, "Source channel mask lies outside the %u-bit pixel", unsigned(Pf.m_BitCount));
	const fp32 lWeightsIn[3] = {_WeightRed, _WeightGreen, _WeightBlue};
	for (fp32 w : lWeightsIn)
		if (!std::isfinite(w))
			Fail(s_pFunc, "Channel weights must be finite numbers");
	// Null pointers are accepted for an empty surface, as nothing will be read or written.
	if (Width && Height)
	{
		if (!_Src.m_pSurface)
			Fail(s_pFunc, "Source surface pointer is null");
		const uint64 RowBytes = uint64(Width) * nBytes;
		if (_Src.m_Pitch < 0 || uint64(_Src.m_Pitch) < RowBytes)
			Fail(s_pFunc, "Source pitch %d is smaller than a row of %llu bytes", int(_Src.m_Pitch), ull(RowBytes));
		// The last row needs its pixels but not its padding: 10 pixels of 4 bytes, pitch 64 and
		// height 3 need 2 × 64 + 40 = 168 bytes.
		const uint64 Need = uint64(_Src.m_Pitch) * (Height - 1) + RowBytes;
		if (Need > _SrcBytes)
			Fail(s_pFunc, "Source surface needs %llu bytes but only %llu are given", ull(Need), ull(_SrcBytes));
		if (!_pDstMem)
			Fail(s_pFunc, "Destination block memory is null");
	}
	if (OutBytes > _DstBytes)
		Fail(s_pFunc, "Destination needs %u bytes of blocks but only %llu are given", unsigned(OutBytes), ull(_DstBytes));

	const CChannelMask lChannels[3] = {MakeChannel(Pf.m_RedMask), MakeChannel(Pf.m_GreenMask), MakeChannel(Pf.m_BlueMask)};
	const CChannelMask AlphaChannel = MakeChannel(Alpha ? Pf.m_AlphaMask : 0);

	CColorSearch Search;
	// Negative weights become 0, which takes the channel out of the error measure.
	for (int Ch = 0; Ch < 3; Ch++)
		Search.m_lWeights[Ch] = (lWeightsIn[Ch] > 0.0f) ? double(lWeightsIn[Ch]) : 0.0;
	Search.m_AllowedMode = 4;

	const uint8* pSrc = (const uint8*)_Src.m_pSurface;
	uint8* pOut = (uint8*)_pDstMem;
	for (uint32 TileY = 0; TileY < Height; TileY += 4)
	{
		// Tiles at the right and bottom edges may hold fewer than 4 rows or columns. Entries of
		// lPixels outside the image stay unset and must not be read.
		const uint32 Rows = (Height - TileY < 4) ? Height - TileY : 4;
		for (uint32 TileX = 0; TileX < Width; TileX += 4)
		{
			const uint32 Cols = (Width - TileX < 4) ? Width - TileX : 4;
			uint32 lPixels[16];
			for (uint32 r = 0; r < Rows; r++)
				for (uint32 c = 0; c < Cols; c++)
					lPixels[r * 4 + c] = ReadPixel(pSrc + uint64(TileY + r) * uint64(_Src.m_Pitch) + uint64(TileX + c) * nBytes, nBytes);

			if (Alpha)
			{
				// All four rows are written even at the edge, since an alpha block always has 8
				// bytes; pixels outside the image get alpha 0.
				for (uint32 r = 0; r < 4; r++)
				{
					uint32 Word = 0;
					if (r < Rows)
						for (uint32 c = 0; c < Cols; c++)
						{
							const double a = double((lPixels[r * 4 + c] & AlphaChannel.m_Mask) >> AlphaChannel.m_Shift);
							// Scales to 0..15 with rounding: an 8-bit alpha of 128 gives 7.53,
							// which becomes 8.
							const uint32 Nibble = uint32(std::floor(a / AlphaChannel.m_Max * 15.0 + 0.5));
							Word |= Nibble << (4 * c);
						}
					MRTC_StoreLE16(pOut + 2 * r, Word);
				}
				pOut += 8;
			}

			// Maps tile positions to gathered colours, so edge tiles are fitted on their real
			// pixels alone. In a tile 2 pixels wide, positions 0 and 1 get colours 0 and 1,
			// positions 2 and 3 get -1, and position 4 gets colour 2.
			int lPosition[16];
			Search.m_nColors = 0;
			for (int k = 0; k < 16; k++)
			{
				const uint32 r = uint32(k) / 4, c = uint32(k) % 4;
				if (r >= Rows || c >= Cols)
				{
					lPosition[k] = -1;
					continue;
				}
				const int i = Search.m_nColors++;
				for (int Ch = 0; Ch < 3; Ch++)
					Search.m_lColors[i][Ch] = ChannelValue(lPixels[k], lChannels[Ch]);
				lPosition[k] = i;
			}
			Search.EncodeColorBlock();
			WriteColorBlock(pOut, Search, lPosition);
			pOut += 8;
		}
	}

	// From here on only local copies and parameters other than _Src are used, so _Dst may be the
	// same object as _Src.
	_Dst = CDXT_SurfaceDesc();
	_Dst.m_Flags = DXT_DDSD_COMPRESSED;
	_Dst.m_Width = Width;
	_Dst.m_Height = Height;
	_Dst.m_pSurface = _pDstMem;
	_Dst.m_PixelFormat.m_Flags = DXT_DDPF_FOURCC;
	_Dst.m_PixelFormat.m_FourCC = Alpha ? DXT_FOURCC_DXT3 : DXT_FOURCC_DXT1;
	// The option word travels in the bit-count field; DXT_Decode reads it back from there to learn
	// whether alpha blocks are present.
	_Dst.m_PixelFormat.m_BitCount = _Options;
	return 0;
}

// Accepts the description that DXT_Encode produces and writes 32-bit pixels in tightly packed
// rows. The checks come before the first write, and problems are thrown.
void DXT_Decode(const CDXT_SurfaceDesc& _Src, size_t _SrcBytes, CDXT_SurfaceDesc& _Dst, void* _pDstMem, size_t _DstBytes)
{
	static const char* s_pFunc = "DXT_Decode";
	const CDXT_PixelFormat& Pf = _Src.m_PixelFormat;
	if (!(Pf.m_Flags & DXT_DDPF_FOURCC))
		Fail(s_pFunc, "Compressed surface description lacks the FourCC flag (pixel-format flags %.8X)", unsigned(Pf.m_Flags));
	const int Alpha = AlphaMode(s_pFunc, Pf.m_BitCount);
	if (Pf.m_FourCC != DXT_FOURCC_DXT1 && Pf.m_FourCC != DXT_FOURCC_DXT3)
		Fail(s_pFunc, "Unsupported FourCC code %.8X (only DXT1 and DXT3 decode)", unsigned(Pf.m_FourCC));
	// The FourCC and the option word both state whether alpha blocks exist. The block size depends
	// on the answer, so a contradiction is refused instead of reading blocks at the wrong stride.
	if ((Pf.m_FourCC == DXT_FOURCC_DXT3) != (Alpha == 1))
		Fail(s_pFunc, "FourCC code and option word %.8X disagree on the alpha block", unsigned(Pf.m_BitCount));

	const uint32 Width = _Src.m_Width, Height = _Src.m_Height;
	const uint32 OutBytes = DXT_GetDecompressedSize(_Src);
	const uint32 InBytes = DXT_GetCompressedSize(_Src, Pf.m_BitCount);
	if (InBytes > _SrcBytes)
		Fail(s_pFunc, "Block data holds %llu bytes but the surface needs %u", ull(_SrcBytes), unsigned(InBytes));
	if (OutBytes > _DstBytes)
		Fail(s_pFunc, "Destination needs %u bytes of pixels but only %llu are given", unsigned(OutBytes), ull(_DstBytes));
	if (OutBytes && (!_Src.m_pSurface || !_pDstMem))
		Fail(s_pFunc, "Block or pixel memory pointer is null");

	const uint8* pIn = (const uint8*)_Src.m_pSurface;
	uint8* pOut = (uint8*)_pDstMem;
	const uint64 Pitch = uint64(Width) * 4;
	for (uint32 TileY = 0; TileY < Height; TileY += 4)
	{
		const uint32 Rows = (Height - TileY < 4) ? Height - TileY : 4;
		for (uint32 TileX = 0; TileX < Width; TileX += 4)
		{
			const uint32 Cols = (Width - TileX < 4) ? Width - TileX : 4;
			uint32 lAlpha[16];
			if (Alpha)
			{
				for (int r = 0; r < 4; r++)
				{
					const uint32 Word = MRTC_LoadLE16(pIn + 2 * r);
					// Multiplying by 17 spreads 0..15 over the full range: 8 becomes 136 and 15
					// becomes 255.
					for (int c = 0; c < 4; c++)
						lAlpha[r * 4 + c] = 17 * ((Word >> (4 * c)) & 15);
				}
				pIn += 8;
			}
			else
				for (uint32& a : lAlpha)
					a = 0xFF;

			uint32 lPalette[4];
			const uint32 c0 = MRTC_LoadLE16(pIn), c1 = MRTC_LoadLE16(pIn + 2);
			DecodeColorPalette(c0, c1, lPalette);
			const uint32 Word = MRTC_LoadLE32(pIn + 4);
			pIn += 8;

			// The block has been consumed in full, but only pixels inside the image are stored, so
			// edge tiles do not write past a row or the last line.
			for (uint32 r = 0; r < Rows; r++)
				for (uint32 c = 0; c < Cols; c++)
				{
					const uint32 k = r * 4 + c;
					const uint32 Pixel = (lAlpha[k] << 24) | lPalette[(Word >> (2 * k)) & 3];
					// Stored lowest byte first, the pixel lies in memory as blue, green, red,
					// alpha, which matches the masks set below.
					MRTC_StoreLE32(pOut + uint64(TileY + r) * Pitch + uint64(TileX + c) * 4, Pixel);
				}
		}
	}

	_Dst = CDXT_SurfaceDesc();
	_Dst.m_Flags = DXT_DDSD_UNCOMPRESSED;
	_Dst.m_Width = Width;
	_Dst.m_Height = Height;
	_Dst.m_Pitch = int32(Pitch);
	_Dst.m_pSurface = _pDstMem;
	_Dst.m_PixelFormat.m_Flags = DXT_DDPF_RGB | DXT_DDPF_ALPHAPIXELS;
	_Dst.m_PixelFormat.m_BitCount = 32;
	_Dst.m_PixelFormat.m_RedMask = 0xFF0000;
	_Dst.m_PixelFormat.m_GreenMask = 0xFF00;
	_Dst.m_PixelFormat.m_BlueMask = 0xFF;
	_Dst.m_PixelFormat.m_AlphaMask = 0xFF000000;
}
