const RING_LENGTH = 2 * Math.PI * 20;
/** The dash offset of a ring filled to max(0.04, value): a just-started upload shows a small arc. */
export const ringOffset = (value: number) => RING_LENGTH * (1 - Math.max(0.04, Math.min(1, value)));

/** A ring of radius 20 in a 48 by 48 box. */
export function ProgressRing({ value, full }: { value: number; full?: boolean }) {
  return (
    <svg className="ring" viewBox="0 0 48 48" width={48} height={48} aria-hidden="true" data-full={full || undefined}>
      <circle className="ring-track" cx={24} cy={24} r={20} />
      <circle className="ring-bar" cx={24} cy={24} r={20} strokeDasharray={RING_LENGTH} strokeDashoffset={ringOffset(value)} />
    </svg>
  );
}
